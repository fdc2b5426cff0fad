/*
 * Checks the XML reading functions on small documents held in memory. LoadXml parses bytes into a
 * document's root, and the other functions read names, text, attributes and children from that
 * element. Absent things read as empty elements or empty strings, while a failing platform call
 * throws. A refused load leaves the earlier root in place, and elements stay readable after their
 * document is reloaded or destroyed.
 */
#include "xml/xml.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The title holds a two-byte UTF-8 character and an entity, so reading it checks decoding and
// expansion together. The namespace is a default one, so the tags carry no prefix.
constexpr char ATOM_ENTRY[] =
    "<?xml version='1.0' encoding='UTF-8'?>"
    "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005' gd:etag='W/1'>"
    "<title>Caf\xc3\xa9 &amp; Co</title>"
    "<id>https://docs.example.com/feeds/id/folder%3A1</id>"
    "<link rel='next' href='https://docs.example.com/next'/>"
    "</entry>";

// Gives one name per child position, in document order. Nodes that are not elements give an empty
// name, so the list also shows where text and comments stand.
std::vector<std::wstring> ChildTagNames(const CXmlElement& e)
{
    std::vector<std::wstring> names;
    for (const CXmlElement& child : Children(e))
        names.push_back(GetTagName(child));
    return names;
}

// Checks all three parts together: a missing element with a leftover child list or count would
// still send a caller into a walk.
void ExpectEmpty(const CXmlElement& e)
{
    EXPECT_FALSE(e.element);
    EXPECT_FALSE(e.children);
    EXPECT_EQ(e.childCount, 0);
}

// The field what becomes part of the test's name, so it must be unique and hold only letters and
// digits.
struct CRefusedReply
{
    const char* what;
    std::string bytes;
};

// GoogleTest finds this through the argument's namespace and prints the short name instead of the
// object's raw bytes.
void PrintTo(const CRefusedReply& reply, std::ostream* out)
{
    *out << reply.what;
}

// Names a file that every installation has, so a parser that resolved it would find it.
constexpr char EXTERNAL_ENTITY[] =
    "<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e SYSTEM 'file:///C:/windows/win.ini'>]><a>&e;</a>";

std::string BillionLaughs()
{
    // Ten levels of ten references each: a billion "lol"s once expanded.
    std::string entities = "<!ENTITY l0 'lol'>";
    // Each level names the one below ten times: l1 gives 10 copies, l2 gives 100 and l9 gives
    // 10^9, about three billion characters from less than a kilobyte of input.
    for (int level = 1; level <= 9; ++level)
    {
        std::string below = "&l" + std::to_string(level - 1) + ";";
        std::string value;
        for (int i = 0; i < 10; ++i)
            value += below;
        entities += "<!ENTITY l" + std::to_string(level) + " '" + value + "'>";
    }
    return "<?xml version='1.0'?><!DOCTYPE a [" + entities + "]><a>&l9;</a>";
}

class RefusedReply : public testing::TestWithParam<CRefusedReply>
{
};

TEST_P(RefusedReply, LeavesTheRootAsItWas)
{
    CXmlDocument doc;
    // The good document comes first so that the refused load has something to damage. Its child
    // lets the checks cover the root's child list and count as well as its name.
    ASSERT_TRUE(LoadXml(doc, "<kept><child/></kept>"));

    EXPECT_FALSE(LoadXml(doc, GetParam().bytes));
    EXPECT_EQ(GetTagName(doc.root), L"kept");
    EXPECT_EQ(GetTagName(SelectChild(doc.root, L"child")), L"child");
    EXPECT_EQ(doc.root.childCount, 1);
}

TEST_P(RefusedReply, LeavesANewDocumentEmpty)
{
    CXmlDocument doc;
    EXPECT_FALSE(LoadXml(doc, GetParam().bytes));
    ExpectEmpty(doc.root);
    EXPECT_EQ(GetTagName(doc.root), L"");
    // Selecting from the empty root is allowed and gives the empty element again, so callers need
    // no check after a refused load.
    ExpectEmpty(SelectChild(doc.root, L"error"));
}

// The replies are malformed markup, text that is not XML, and documents with a DOCTYPE. The
// Doctype case is well-formed and declares nothing, so its refusal shows that a DOCTYPE alone is
// enough.
INSTANTIATE_TEST_SUITE_P(XmlReading, RefusedReply,
                         testing::Values(CRefusedReply{"Empty", ""},
                                         CRefusedReply{"Unclosed", "<feed><entry></feed>"},
                                         CRefusedReply{"Html", "<html><body><p>Moved<br></body></html>"},
                                         CRefusedReply{"PlainText", "Error=BadAuthentication\n"},
                                         CRefusedReply{"TwoRoots", "<a/><b/>"},
                                         CRefusedReply{"Doctype", "<!DOCTYPE feed><feed/>"},
                                         CRefusedReply{"BillionLaughs", BillionLaughs()},
                                         CRefusedReply{"ExternalEntity", EXTERNAL_ENTITY}),
                         [](const testing::TestParamInfo<CRefusedReply>& info) { return info.param.what; });

// Asks the parser for its setting directly, since a refused document cannot show whether the
// parser would have fetched anything.
TEST(XmlReading, ParserNeverResolvesExternals)
{
    CXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, "<a/>"));
    // Starts with the opposite value, so a getter that wrote nothing would fail the check.
    VARIANT_BOOL resolving = VARIANT_TRUE;
    ASSERT_EQ(doc.document->get_resolveExternals(&resolving), S_OK);
    EXPECT_EQ(resolving, VARIANT_FALSE);
}

TEST(XmlReading, ReadsAnAtomEntryWithADefaultNamespace)
{
    CXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, ATOM_ENTRY));
    EXPECT_EQ(GetTagName(doc.root), L"entry");
    EXPECT_EQ(SelectChildText(doc.root, L"id"), L"https://docs.example.com/feeds/id/folder%3A1");
    EXPECT_EQ(SelectChildText(doc.root, L"title"), L"Caf\u00e9 & Co");
    EXPECT_EQ(GetAttribute(SelectChild(doc.root, L"link"), L"href"), L"https://docs.example.com/next");
    // The attribute is asked for by its name as written, prefix included.
    EXPECT_EQ(GetAttribute(doc.root, L"gd:etag"), L"W/1");
}

TEST(XmlReading, AbsentThingsGiveEmptyResults)
{
    CXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, ATOM_ENTRY));
    EXPECT_EQ(GetAttribute(doc.root, L"rel"), L"");
    // Here the element exists and only the attribute is absent; in the next check the element
    // itself is absent.
    EXPECT_EQ(GetAttribute(SelectChild(doc.root, L"link"), L"type"), L"");
    ExpectEmpty(SelectChild(doc.root, L"content"));
    EXPECT_EQ(SelectChildText(doc.root, L"content"), L"");
}

TEST(XmlReading, PrefixedTagNamesKeepTheirPrefix)
{
    CXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'>"
                             "<atom:entry><atom:id>1</atom:id></atom:entry></atom:feed>"));
    EXPECT_EQ(GetTagName(doc.root), L"atom:feed");
    EXPECT_EQ(ChildTagNames(doc.root), std::vector<std::wstring>{L"atom:entry"});
    EXPECT_EQ(GetTagName(ChildAt(ChildAt(doc.root, 0), 0)), L"atom:id");
    // The child is written atom:entry, so the bare name does not match it: selection does not skip
    // the prefix.
    ExpectEmpty(SelectChild(doc.root, L"entry"));
}

TEST(XmlReading, LocalNamesAndNamespacesWhateverThePrefix)
{
    CXmlDocument doc;
    // The root and response share one namespace, once by prefix and once by default. The default
    // ends with response, so plain, its sibling, is in no namespace at all.
    ASSERT_TRUE(LoadXml(doc, "<d:multistatus xmlns:d='DAV:'><response xmlns='DAV:'><x:size xmlns:x='urn:x'/>"
                             "</response><plain/></d:multistatus>"));
    CXmlElement response = ChildAt(doc.root, 0);
    CXmlElement size = ChildAt(response, 0);
    CXmlElement plain = ChildAt(doc.root, 1);
    struct Case
    {
        const CXmlElement& element;
        const wchar_t* localName;
        const wchar_t* uri;
    } cases[] = {
        {doc.root, L"multistatus", L"DAV:"},
        {response, L"response", L"DAV:"},
        {size, L"size", L"urn:x"},
        {plain, L"plain", L""},
        {EmptyXmlElement(), L"", L""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetLocalName(c.element), c.localName);
        EXPECT_EQ(GetNamespaceUri(c.element), c.uri) << c.localName;
    }
}

TEST(XmlReading, TextIncludesEveryDescendant)
{
    CXmlDocument doc;
    // The spaces belong to the text nodes themselves: "one ", "two ", "three" and " four" are
    // joined in document order, whatever their depth, with nothing added between them.
    ASSERT_TRUE(LoadXml(doc, "<errors><error><internalReason>one <b>two <i>three</i></b> four</internalReason>"
                             "</error></errors>"));
    CXmlElement error = SelectChild(doc.root, L"error");
    EXPECT_EQ(SelectChildText(error, L"internalReason"), L"one two three four");
    EXPECT_EQ(GetText(doc.root), L"one two three four");
}

TEST(XmlReading, TypedValueThatIsNotTextGivesEmpty)
{
    CXmlDocument doc;
    // The dt:dt attribute gives the node a data type, so its typed value is the number 5 and not a
    // string. The reader gives empty text for it and does not convert.
    ASSERT_TRUE(LoadXml(doc, "<a xmlns:dt='urn:schemas-microsoft-com:datatypes'><n dt:dt='int'>5</n></a>"));
    EXPECT_EQ(SelectChildText(doc.root, L"n"), L"");
}

TEST(XmlReading, ChildWalkVisitsEveryPosition)
{
    CXmlDocument doc;
    // The positions are 0 text, 1 entry, 2 comment, 3 entry, 4 processing instruction, 5 CDATA and
    // 6 link. Nodes that are not elements keep their places, so an index counts nodes, not
    // elements.
    ASSERT_TRUE(LoadXml(doc, "<feed>text<entry/><!-- note --><entry><id>2</id></entry>"
                             "<?app data?><![CDATA[raw]]><link/></feed>"));
    ASSERT_EQ(doc.root.childCount, 7);
    EXPECT_EQ(ChildTagNames(doc.root),
              (std::vector<std::wstring>{L"", L"entry", L"", L"entry", L"", L"", L"link"}));
    // Position 0 is valid but holds text, and it reads the same as a position that does not exist.
    ExpectEmpty(ChildAt(doc.root, 0));
    EXPECT_EQ(SelectChildText(ChildAt(doc.root, 3), L"id"), L"2");
    // Selection looks at children only, not at deeper descendants.
    ExpectEmpty(SelectChild(doc.root, L"id"));
}

TEST(XmlReading, ChildAtOutsideThePositionsIsEmpty)
{
    CXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, "<feed><entry/><entry/></feed>"));
    // Two entries make 0 and 1 the valid positions, so childCount is the first one past the end.
    // The extreme values would expose index arithmetic that overflows.
    for (int index : {INT_MIN, -1, doc.root.childCount, doc.root.childCount + 1, INT_MAX})
    {
        SCOPED_TRACE(index);
        ExpectEmpty(ChildAt(doc.root, index));
    }
}

TEST(XmlReading, TheEmptyElementReadsAsNothing)
{
    // Callers can pass a missing element on through further reads, because every reader checked
    // here accepts it and gives an empty result.
    const CXmlElement& empty = EmptyXmlElement();
    ExpectEmpty(empty);
    EXPECT_EQ(GetTagName(empty), L"");
    EXPECT_EQ(GetAttribute(empty, L"rel"), L"");
    EXPECT_EQ(GetText(empty), L"");
    ExpectEmpty(SelectChild(empty, L"id"));
    EXPECT_EQ(SelectChildText(empty, L"id"), L"");
    ExpectEmpty(ChildAt(empty, 0));
    EXPECT_TRUE(ChildTagNames(empty).empty());
}

TEST(XmlReading, ElementsOutliveTheirDocument)
{
    // Declared outside the block so that both elements are still held after the document is
    // destroyed.
    CXmlElement entry;
    CXmlElement firstRoot;
    {
        CXmlDocument doc;
        ASSERT_TRUE(LoadXml(doc, "<feed><entry kind='folder'><title>Old</title></entry></feed>"));
        // Keeps the first tree's root while the next load gives the document another one.
        firstRoot = doc.root;
        ASSERT_TRUE(LoadXml(doc, ATOM_ENTRY));
        entry = doc.root;
    }
    EXPECT_EQ(SelectChildText(entry, L"title"), L"Caf\u00e9 & Co");
    EXPECT_EQ(ChildTagNames(entry), (std::vector<std::wstring>{L"title", L"id", L"link"}));

    CXmlElement folder = ChildAt(firstRoot, 0);
    // Drops the last root of the first tree that the test holds, so folder alone must keep what it
    // needs alive.
    firstRoot = CXmlElement();
    EXPECT_EQ(GetAttribute(folder, L"kind"), L"folder");
    EXPECT_EQ(SelectChildText(folder, L"title"), L"Old");
}

TEST(XmlReading, FailedPlatformCallsThrowWithTheCallName)
{
    CXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, "<feed/>"));
    // A null name makes the platform call fail. SelectChildText reports the same call as
    // SelectChild because it fails at selecting the child, before any text is read.
    struct
    {
        const char* call;
        std::function<void()> read;
    } cases[] = {
        {"IXMLDOMNode::selectSingleNode", [&] { SelectChild(doc.root, nullptr); }},
        {"IXMLDOMNode::selectSingleNode", [&] { SelectChildText(doc.root, nullptr); }},
        {"IXMLDOMElement::getAttribute", [&] { GetAttribute(doc.root, nullptr); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call);
        try
        {
            c.read();
            // Reached only if the read returned normally. It records a failure and the loop goes
            // on to the next case.
            ADD_FAILURE() << "the read must throw";
        }
        catch (const msxml_exception& e)
        {
            EXPECT_STREQ(e.what(), c.call);
            // A failing HRESULT is negative, so this rules out an exception that carries a success
            // code.
            EXPECT_LT(e.hr, 0);
        }
    }
}
}

TEST(LoadXml, TheDeclarationIsNotHandedToTheParser)
{
    CXmlDocument doc;
    // An overlong version in the declaration crashes Wine's parser.
    std::string overlong = "<?xml version=\"1." + std::string(64, '1') + "\"?><feed><entry/></feed>";
    ASSERT_TRUE(LoadXml(doc, overlong));
    EXPECT_EQ(GetTagName(doc.root), L"feed");
    // The declaration names ISO-8859-1 but the bytes are UTF-8. A parser that obeyed it would turn
    // each C3 A9 pair into two characters, so getting U+00E9 shows that the declared encoding has
    // no effect.
    ASSERT_TRUE(LoadXml(doc, "<?xml version='1.0' encoding='ISO-8859-1'?><entry>R\xC3\xA9sum\xC3\xA9</entry>"));
    EXPECT_EQ(GetText(doc.root), L"R\u00e9sum\u00e9");
    // The declaration never reaches its closing mark, so there is no document after it and the
    // load is refused.
    EXPECT_FALSE(LoadXml(doc, "<?xml version='1.0'"));
}
