#include "xml/xml.h"

#include "util/text.h"
#include "xml/platform_call.h"

#include <climits>
#include <utility>

namespace
{
// Built during static initialisation, so it exists before the entry routine runs; its
// null references are the same as zeroed storage, so even an earlier reader sees it empty.
const CXmlElement emptyElement{};

// Every element handed out carries its child list and count, so walking needs no further
// call on the element itself.
CXmlElement MakeElement(CComRef<IXMLDOMElement> element)
{
    CXmlElement made;
    if (!element)
        return made;
    CheckXmlCall(element->get_childNodes(made.children.Put()), "IXMLDOMElement::get_childNodes");
    if (made.children)
    {
        long length = 0;
        CheckXmlCall(made.children->get_length(&length), "IXMLDOMNodeList::get_length");
        made.childCount = static_cast<int>(length);
    }
    made.element = std::move(element);
    return made;
}

// A node without the element interface gives null, which makes the empty element.
CComRef<IXMLDOMElement> AsElement(IXMLDOMNode* node)
{
    CComRef<IXMLDOMElement> element;
    if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element.Put()))))
        element.Reset();
    return element;
}

CComRef<IXMLDOMDocument> CreateParser()
{
    CComRef<IXMLDOMDocument> document = CreateXmlDocument();
    // Replies are outside input: nothing in one may make the parser open a path or a URL.
    CheckXmlCall(document->put_resolveExternals(VARIANT_FALSE), "IXMLDOMDocument::put_resolveExternals");
    return document;
}
}

const CXmlElement& EmptyXmlElement()
{
    return emptyElement;
}

bool LoadXml(CXmlDocument& doc, const std::string& bytes)
{
    // A body too long for the conversion's count is no reply of the service; it reads as empty.
    std::wstring text;
    if (bytes.size() <= INT_MAX)
        text = ToWide(bytes.data(), static_cast<int>(bytes.size()), CP_UTF8);

    // No reply of the service carries a document type declaration, and one could make the
    // parser expand entities without bound or fetch what it names: refused unread.
    if (text.find(L"<!DOCTYPE") != std::wstring::npos)
        return false;
    // The text is UTF-16 by now, so its XML declaration says nothing the parser needs; and a
    // declaration with an overlong version overflows a buffer of Wine's parser.
    size_t start = text.find_first_not_of(L"\uFEFF \t\r\n");
    if (start != std::wstring::npos && text.compare(start, 5, L"<?xml") == 0)
    {
        size_t end = text.find(L"?>", start);
        text.erase(0, end == std::wstring::npos ? text.size() : end + 2);
    }

    if (!doc.document)
        doc.document = CreateParser();
    CBstr xml = MakeBstr(text.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    CheckXmlCall(doc.document->loadXML(xml.Get(), &loaded), "IXMLDOMDocument::loadXML");
    if (loaded == VARIANT_FALSE)
        return false;

    CComRef<IXMLDOMElement> root;
    CheckXmlCall(doc.document->get_documentElement(root.Put()), "IXMLDOMDocument::get_documentElement");
    doc.root = MakeElement(std::move(root));
    return true;
}

std::wstring GetTagName(const CXmlElement& e)
{
    if (!e.element)
        return std::wstring();
    CBstr name;
    CheckXmlCall(e.element->get_tagName(name.Put()), "IXMLDOMElement::get_tagName");
    return BstrText(name.Get());
}

std::wstring GetLocalName(const CXmlElement& e)
{
    if (!e.element)
        return std::wstring();
    CBstr name;
    CheckXmlCall(e.element->get_baseName(name.Put()), "IXMLDOMNode::get_baseName");
    return BstrText(name.Get());
}

std::wstring GetNamespaceUri(const CXmlElement& e)
{
    if (!e.element)
        return std::wstring();
    CBstr uri;
    CheckXmlCall(e.element->get_namespaceURI(uri.Put()), "IXMLDOMNode::get_namespaceURI");
    return BstrText(uri.Get());
}

std::wstring GetAttribute(const CXmlElement& e, const wchar_t* name)
{
    if (!e.element)
        return std::wstring();
    CBstr attributeName = MakeBstr(name);
    CVariant value;
    CheckXmlCall(e.element->getAttribute(attributeName.Get(), value.Put()), "IXMLDOMElement::getAttribute");
    return VariantText(value);
}

std::wstring GetText(const CXmlElement& e)
{
    if (!e.element)
        return std::wstring();
    CVariant value;
    CheckXmlCall(e.element->get_nodeTypedValue(value.Put()), "IXMLDOMElement::get_nodeTypedValue");
    return VariantText(value);
}

CXmlElement SelectChild(const CXmlElement& e, const wchar_t* name)
{
    if (!e.element)
        return emptyElement;
    CBstr pattern = MakeBstr(name);
    CComRef<IXMLDOMNode> node;
    CheckXmlCall(e.element->selectSingleNode(pattern.Get(), node.Put()), "IXMLDOMNode::selectSingleNode");
    if (!node)
        return emptyElement;
    return MakeElement(AsElement(node.Get()));
}

std::wstring SelectChildText(const CXmlElement& e, const wchar_t* name)
{
    if (!e.element)
        return std::wstring();
    return GetText(SelectChild(e, name));
}

CXmlElement ChildAt(const CXmlElement& e, int index)
{
    if (index < 0 || index >= e.childCount)
        return emptyElement;
    CComRef<IXMLDOMNode> node;
    CheckXmlCall(e.children->get_item(index, node.Put()), "IXMLDOMNodeList::get_item");
    if (!node)
        return emptyElement;
    DOMNodeType type = NODE_INVALID;
    CheckXmlCall(node->get_nodeType(&type), "IXMLDOMNode::get_nodeType");
    if (type != NODE_ELEMENT)
        return emptyElement;
    return MakeElement(AsElement(node.Get()));
}

CXmlChildIterator::CXmlChildIterator(const CXmlElement& owner, int index)
    : owner(&owner), index(index), current(ChildAt(owner, index))
{
}

CXmlChildIterator& CXmlChildIterator::operator++()
{
    ++index;
    current = ChildAt(*owner, index);
    return *this;
}
