// What the reading and the building halves of the XML layer share at the platform
// boundary: failed calls become msxml_exception, texts become BSTRs, and VARIANTs are owned.
#pragma once

#include "xml/xml.h"

#include <oleauto.h>

#include <string>

// Throws msxml_exception(call, hr) for a negative HRESULT; S_FALSE and other successes pass.
inline void CheckXmlCall(HRESULT hr, const char* call)
{
    if (FAILED(hr))
        throw msxml_exception(call, hr);
}

// A null text becomes a null BSTR; a text that the platform cannot copy throws CXmlOutOfMemory.
CBstr MakeBstr(const wchar_t* text);

std::wstring BstrText(BSTR text);

struct CVariantTraits
{
    using Type = VARIANT;
    static VARIANT Null()
    {
        VARIANT v;
        VariantInit(&v);
        return v;
    }
    static bool IsNull(const VARIANT& v) { return v.vt == VT_EMPTY; }
    // Clears the copy that the wrapper hands over; the wrapper itself already holds VT_EMPTY.
    static void Release(VARIANT v) { VariantClear(&v); }
};
using CVariant = CScoped<CVariantTraits>;

// The text of a VT_BSTR value; every other type gives the empty text.
std::wstring VariantText(const CVariant& value);
