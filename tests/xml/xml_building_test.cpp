/*
 * Checks the XML building functions on real MSXML documents. The good cases build a tree,
 * serialise it and parse the text again with the reading functions, so that escaping and
 * namespaces are tested along the whole way. The failing cases run one faulty build each and check
 * that the exception names the COM call that failed.
 */
#include "xml/xml.h"

#include "util/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
constexpr wchar_t ATOM_NAMESPACE[] = L"http://www.w3.org/2005/Atom";

// The length comes from the BSTR itself. A failed get_xml is recorded as a test failure and gives
// an empty string, so the caller still runs on.
std::wstring Serialised(IXMLDOMDocument* doc)
{
    CBstr xml;
    EXPECT_EQ(doc->get_xml(xml.Put()), S_OK);
    return xml ? std::wstring(xml.Get(), SysStringLen(xml.Get())) : std::wstring();
}

// Returns a node that is not an element, which the attribute case below needs to make SetAttribute
// fail.
CComRef<IXMLDOMNode> AppendText(IXMLDOMDocument* doc, IXMLDOMNode* parent)
{
    CComRef<IXMLDOMText> text;
    CComRef<IXMLDOMNode> appended;
    CBstr data(SysAllocString(L"loose"));
    EXPECT_EQ(doc->createTextNode(data.Get(), text.Put()), S_OK);
    EXPECT_EQ(parent->appendChild(text.Get(), appended.Put()), S_OK);
    return appended;
}

class XmlBuilding : public testing::Test
{
protected:
    // The framework builds a new fixture for each test, so each one starts with an empty document.
    CComRef<IXMLDOMDocument> doc = CreateXmlDocument();
};

TEST_F(XmlBuilding, FolderEntryReadsBackAsBuilt)
{
    const std::wstring title = L"Reports <2024> & \"drafts\" caf\u00e9";
    // A null parent puts the element directly under the document, as its root.
    CComRef<IXMLDOMNode> entry = AppendElement(doc.Get(), L"entry", nullptr);
    // Written like an ordinary attribute. Whether it works as a namespace is seen after parsing,
    // where get_namespaceURI must return it.
    SetAttribute(entry.Get(), L"xmlns", ATOM_NAMESPACE);
    CComRef<IXMLDOMNode> category = AppendElement(doc.Get(), L"category", entry.Get());
    SetAttribute(category.Get(), L"scheme", L"http://schemas.google.com/g/2005#kind");
    SetAttribute(category.Get(), L"term", L"http://schemas.google.com/docs/2007#folder");
    AppendTitle(doc.Get(), entry.Get(), title.c_str());

    std::wstring xml = Serialised(doc.Get());
    // Position 0 also means that no XML declaration comes before the root element.
    EXPECT_EQ(xml.find(L"<entry xmlns=\"http://www.w3.org/2005/Atom\">"), 0u) << xml;

    CXmlDocument reply;
    ASSERT_TRUE(LoadXml(reply, ToUtf8(xml)));
    EXPECT_EQ(GetTagName(reply.root), L"entry");
    CBstr namespaceUri;
    ASSERT_EQ(reply.root.element->get_namespaceURI(namespaceUri.Put()), S_OK);
    EXPECT_STREQ(namespaceUri.Get(), ATOM_NAMESPACE);

    // Category and title; the xmlns attribute does not count as a child.
    ASSERT_EQ(reply.root.childCount, 2);
    CXmlElement readCategory = ChildAt(reply.root, 0);
    EXPECT_EQ(GetTagName(readCategory), L"category");
    EXPECT_EQ(GetAttribute(readCategory, L"scheme"), L"http://schemas.google.com/g/2005#kind");
    EXPECT_EQ(GetAttribute(readCategory, L"term"), L"http://schemas.google.com/docs/2007#folder");
    EXPECT_EQ(readCategory.childCount, 0);
    EXPECT_EQ(GetTagName(ChildAt(reply.root, 1)), L"title");
    // The title holds <, >, &, quotes and an accented letter, so it comes back unchanged only if
    // escaping and the UTF-8 conversion both work.
    EXPECT_EQ(SelectChildText(reply.root, L"title"), title);
}

TEST_F(XmlBuilding, NullTextsBecomeEmptyTexts)
{
    CComRef<IXMLDOMNode> entry = AppendElement(doc.Get(), L"entry", nullptr);
    SetAttribute(entry.Get(), L"label", nullptr);
    AppendTitle(doc.Get(), entry.Get(), nullptr);

    std::wstring xml = Serialised(doc.Get());
    // The null value must leave an empty attribute behind, not drop it.
    EXPECT_NE(xml.find(L"label=\"\""), std::wstring::npos) << xml;
    CXmlDocument reply;
    ASSERT_TRUE(LoadXml(reply, ToUtf8(xml)));
    ASSERT_EQ(reply.root.childCount, 1);
    EXPECT_EQ(GetTagName(ChildAt(reply.root, 0)), L"title");
    EXPECT_EQ(SelectChildText(reply.root, L"title"), L"");
}

struct CFailingBuild
{
    // Also used as the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* what;
    std::function<void(IXMLDOMDocument* doc)> build;
    const char* call;
};

// The framework finds this by its name and the argument type, and prints the text instead of the
// raw bytes of the struct.
void PrintTo(const CFailingBuild& build, std::ostream* out)
{
    *out << build.what;
}

class FailingBuild : public XmlBuilding, public testing::WithParamInterface<CFailingBuild>
{
};

TEST_P(FailingBuild, ThrowsWithTheCallName)
{
    try
    {
        GetParam().build(doc.Get());
        // Reached only when the build returned normally.
        FAIL() << "the build must throw";
    }
    catch (const msxml_exception& e)
    {
        EXPECT_STREQ(e.what(), GetParam().call);
        // A negative HRESULT is a failure code, so the exception must carry the error of the call
        // and not a success value.
        EXPECT_LT(e.hr, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    XmlBuilding, FailingBuild,
    testing::Values(
        CFailingBuild{"ElementWithoutName", [](IXMLDOMDocument* doc) { AppendElement(doc, L"", nullptr); },
                      "IXMLDOMDocument::createNode"},
        CFailingBuild{"ElementWithNullName", [](IXMLDOMDocument* doc) { AppendElement(doc, nullptr, nullptr); },
                      "IXMLDOMDocument::createNode"},
        CFailingBuild{"ElementUnderAttribute",
                      [](IXMLDOMDocument* doc) {
                          CComRef<IXMLDOMAttribute> attribute;
                          CBstr name(SysAllocString(L"rel"));
                          // A failing ASSERT leaves only the lambda; the build then returns
                          // without throwing and the test fails at FAIL.
                          ASSERT_EQ(doc->createAttribute(name.Get(), attribute.Put()), S_OK);
                          AppendElement(doc, L"title", attribute.Get());
                      },
                      "IXMLDOMNode::appendChild"},
        CFailingBuild{"AttributeOnText",
                      [](IXMLDOMDocument* doc) {
                          CComRef<IXMLDOMNode> entry = AppendElement(doc, L"entry", nullptr);
                          // A text node cannot carry attributes, so the tree is built without
                          // error and the failure comes from setting the attribute.
                          SetAttribute(AppendText(doc, entry.Get()).Get(), L"rel", L"next");
                      },
                      "IXMLDOMElement::setAttribute"}),
    [](const testing::TestParamInfo<CFailingBuild>& info) { return info.param.what; });
}
