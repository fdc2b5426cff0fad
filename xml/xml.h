// A thin layer over the platform's XML DOM (MSXML's DOMDocument): reading replies and
// building request bodies. Every failed platform call throws msxml_exception; a reply that
// is not well-formed is an ordinary "no" (LoadXml returns false).
#pragma once

#include "util/scoped.h"

#include <windows.h>
#include <msxml.h>

#include <exception>
#include <string>

class msxml_exception : public std::exception
{
public:
    // call: the failed platform call as "Interface::method".
    msxml_exception(const char* call, HRESULT hr) : call(call), hr(hr) {}
    const char* what() const noexcept override { return call; }

private:
    const char* call;

public:
    HRESULT hr;
};

// Thrown when a text cannot become a BSTR or VARIANT for lack of memory. Deliberately not
// derived from std::exception: the upload worker reports it as "Generic exception".
struct CXmlOutOfMemory
{
    HRESULT hr = E_OUTOFMEMORY;
};

// The two platform services that every document and every text of the layer goes through.
// Only tests replace them, to see how the layer and its callers meet a failed platform call.
struct CXmlPlatform
{
    decltype(&CoCreateInstance) createInstance = CoCreateInstance;
    decltype(&SysAllocString) allocString = SysAllocString;
};
extern CXmlPlatform xmlPlatform;

struct CXmlElement
{
    CComRef<IXMLDOMElement> element; // null: the empty element
    CComRef<IXMLDOMNodeList> children;
    int childCount = 0;
};

struct CXmlDocument
{
    CComRef<IXMLDOMDocument> document;
    CXmlElement root;
};

// The one empty element, handed out wherever a child position holds no element.
const CXmlElement& EmptyXmlElement();

// UTF-8 bytes of a reply. False (root unchanged) when empty or not well-formed; a reply
// holding a document type declaration counts as not well-formed, since no reply of the
// service has one. The parser never resolves external references.
bool LoadXml(CXmlDocument& doc, const std::string& bytes);

std::wstring GetTagName(const CXmlElement& e); // as written, prefix included
// The name without its prefix and the namespace it stands in (empty for none), for replies
// whose writers choose their own prefixes.
std::wstring GetLocalName(const CXmlElement& e);
std::wstring GetNamespaceUri(const CXmlElement& e);
std::wstring GetAttribute(const CXmlElement& e, const wchar_t* name);
std::wstring GetText(const CXmlElement& e);
CXmlElement SelectChild(const CXmlElement& e, const wchar_t* name);
std::wstring SelectChildText(const CXmlElement& e, const wchar_t* name);
// The element at a child position, or the empty element for any other node or index.
CXmlElement ChildAt(const CXmlElement& e, int index);

// Visits every child position in document order; text and comment positions come out as
// the empty element.
class CXmlChildIterator
{
public:
    CXmlChildIterator(const CXmlElement& owner, int index);
    const CXmlElement& operator*() const { return current; }
    CXmlChildIterator& operator++();
    bool operator==(const CXmlChildIterator& other) const { return index == other.index; }

private:
    const CXmlElement* owner;
    int index;
    CXmlElement current;
};

struct CXmlChildren
{
    const CXmlElement& owner;
    CXmlChildIterator begin() const { return CXmlChildIterator(owner, 0); }
    CXmlChildIterator end() const { return CXmlChildIterator(owner, owner.childCount); }
};
inline CXmlChildren Children(const CXmlElement& e) { return CXmlChildren{e}; }
// A temporary element would be gone before the walk starts: walk a named one.
CXmlChildren Children(const CXmlElement&& e) = delete;

// Building a request body. Names and texts pass as BSTRs; a null text is a null BSTR.
CComRef<IXMLDOMDocument> CreateXmlDocument();
// Appends to parent, or to the document itself when parent is null; returns the appended node.
CComRef<IXMLDOMNode> AppendElement(IXMLDOMDocument* doc, const wchar_t* name, IXMLDOMNode* parent);
void SetAttribute(IXMLDOMNode* e, const wchar_t* name, const wchar_t* value);
void AppendTitle(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* text);
