/*
 * Turns texts into owned BSTRs and back, allocating through the replaceable xmlPlatform.
 */
#include "xml/platform_call.h"

CXmlPlatform xmlPlatform;

CBstr MakeBstr(const wchar_t* text)
{
    if (text == nullptr)
        return CBstr();
    CBstr bstr(xmlPlatform.allocString(text));
    if (!bstr)
        throw CXmlOutOfMemory{};
    return bstr;
}

std::wstring BstrText(BSTR text)
{
    return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

std::wstring VariantText(const CVariant& value)
{
    // A shallow copy: value still owns the BSTR, so v must not be cleared.
    VARIANT v = value.Get();
    return v.vt == VT_BSTR ? BstrText(v.bstrVal) : std::wstring();
}
