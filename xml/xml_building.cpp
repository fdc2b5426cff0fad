#include "xml/xml.h"

#include "xml/platform_call.h"

namespace
{
// Building only ever meets nodes that it created as elements; should a caller hand in any
// other node, the failure is reported as the call that needed the element.
CComRef<IXMLDOMElement> QueryElement(IXMLDOMNode* node, const char* call)
{
    CComRef<IXMLDOMElement> element;
    CheckXmlCall(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element.Put())), call);
    return element;
}
}

CComRef<IXMLDOMDocument> CreateXmlDocument()
{
    CComRef<IXMLDOMDocument> document;
    CheckXmlCall(xmlPlatform.createInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                                  reinterpret_cast<void**>(document.Put())),
                 "IXMLDOMDocument::CoCreateInstance");
    return document;
}

CComRef<IXMLDOMNode> AppendElement(IXMLDOMDocument* doc, const wchar_t* name, IXMLDOMNode* parent)
{
    CVariant type;
    VARIANT* t = type.Put();
    t->vt = VT_I4;
    t->lVal = NODE_ELEMENT;
    CBstr elementName = MakeBstr(name);
    // Without a namespace URI: a caller declares its namespace with an "xmlns" attribute.
    CComRef<IXMLDOMNode> created;
    CheckXmlCall(doc->createNode(type.Get(), elementName.Get(), nullptr, created.Put()),
                 "IXMLDOMDocument::createNode");

    CComRef<IXMLDOMNode> appended;
    if (parent != nullptr)
        CheckXmlCall(parent->appendChild(created.Get(), appended.Put()), "IXMLDOMNode::appendChild");
    else
        CheckXmlCall(doc->appendChild(created.Get(), appended.Put()), "IXMLDOMDocument::appendChild");
    return appended;
}

void SetAttribute(IXMLDOMNode* e, const wchar_t* name, const wchar_t* value)
{
    CComRef<IXMLDOMElement> element = QueryElement(e, "IXMLDOMElement::setAttribute");
    CBstr attributeName = MakeBstr(name);
    // The text is made before the VARIANT claims it, so a failed copy leaves nothing to free.
    CBstr text = MakeBstr(value);
    CVariant attributeValue;
    VARIANT* v = attributeValue.Put();
    v->vt = VT_BSTR;
    v->bstrVal = text.Detach();
    CheckXmlCall(element->setAttribute(attributeName.Get(), attributeValue.Get()), "IXMLDOMElement::setAttribute");
}

void AppendTitle(IXMLDOMDocument* doc, IXMLDOMNode* parent, const wchar_t* text)
{
    CComRef<IXMLDOMNode> title = AppendElement(doc, L"title", parent);
    CComRef<IXMLDOMElement> element = QueryElement(title.Get(), "IXMLDOMElement::put_text");
    CBstr titleText = MakeBstr(text);
    CheckXmlCall(element->put_text(titleText.Get()), "IXMLDOMElement::put_text");
}
