// One owning wrapper for every platform resource: handles, keys, COM references, BSTRs.
// A traits type names the resource's null value and how it is released (and, for the
// counted ones, how a copy takes its own reference). Beside it, the scope guard for the
// paired calls that hand out nothing to hold.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <utility>

template <typename Traits> class CScoped
{
  public:
    using Type = typename Traits::Type;

    CScoped() = default;
    explicit CScoped(Type value) : value(value) {}
    ~CScoped() { Reset(); }

    CScoped(CScoped&& other) noexcept : value(other.Detach()) {}
    CScoped& operator=(CScoped&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }

    CScoped(const CScoped& other) requires requires(Type v)
    {
        Traits::Duplicate(v);
    } : value(IsNull(other.value) ? Traits::Null() : Traits::Duplicate(other.value)) {}
    CScoped& operator=(const CScoped& other) requires requires(Type v) { Traits::Duplicate(v); }
    {
        if (this != &other)
            Reset(IsNull(other.value) ? Traits::Null() : Traits::Duplicate(other.value));
        return *this;
    }

    Type Get() const { return value; }
    explicit operator bool() const { return !IsNull(value); }

    // For out-parameters of platform calls: releases what is held first.
    Type* Put()
    {
        Reset();
        return &value;
    }

    Type Detach() { return std::exchange(value, Traits::Null()); }

    // The platform's last error survives the release, so that a caller that failed can
    // still read why after its handles were closed.
    void Reset(Type newValue = Traits::Null())
    {
        Type old = std::exchange(value, newValue);
        if (IsNull(old))
            return;
        DWORD error = GetLastError();
        Traits::Release(old);
        SetLastError(error);
    }

    // Member access for the COM interfaces.
    Type operator->() const { return value; }

  private:
    static bool IsNull(Type v)
    {
        if constexpr (requires { Traits::IsNull(v); })
            return Traits::IsNull(v);
        else
            return v == Traits::Null();
    }

    Type value = Traits::Null();
};

struct CHandleTraits
{
    using Type = HANDLE;
    static Type Null() { return nullptr; }
    static bool IsNull(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Release(HANDLE h) { CloseHandle(h); }
};
using CHandle = CScoped<CHandleTraits>;

struct CFindHandleTraits
{
    using Type = HANDLE;
    static Type Null() { return INVALID_HANDLE_VALUE; }
    static void Release(HANDLE h) { FindClose(h); }
};
using CFindHandle = CScoped<CFindHandleTraits>;

// A resource that is null as nullptr and released by one call of ReleaseFunction.
template <typename T, auto ReleaseFunction> struct CReleaseTraits
{
    using Type = T;
    static Type Null() { return nullptr; }
    static void Release(T value) { ReleaseFunction(value); }
};
template <typename T, auto ReleaseFunction> using CReleasedBy = CScoped<CReleaseTraits<T, ReleaseFunction>>;

// The same for a resource whose null value is another constant (a socket's INVALID_SOCKET).
template <typename T, T NullValue, auto ReleaseFunction> struct CReleaseTraitsWithNull
{
    using Type = T;
    static Type Null() { return NullValue; }
    static void Release(T value) { ReleaseFunction(value); }
};
template <typename T, T NullValue, auto ReleaseFunction>
using CReleasedByWithNull = CScoped<CReleaseTraitsWithNull<T, NullValue, ReleaseFunction>>;

using CRegKey = CReleasedBy<HKEY, RegCloseKey>;
using CGdiObject = CReleasedBy<HGDIOBJ, DeleteObject>;
using CMapView = CReleasedBy<const void*, UnmapViewOfFile>;
using CMenu = CReleasedBy<HMENU, DestroyMenu>;
using CIcon = CReleasedBy<HICON, DestroyIcon>;
using CLocalMemory = CReleasedBy<void*, LocalFree>;

// Memory in another process, for the replies of its controls to messages that carry pointers.
struct CRemoteMemoryTraits
{
    struct Type
    {
        HANDLE process;
        void* address;
    };
    static Type Null() { return {nullptr, nullptr}; }
    static bool IsNull(Type v) { return v.address == nullptr; }
    static void Release(Type v) { VirtualFreeEx(v.process, v.address, 0, MEM_RELEASE); }
};
using CRemoteMemory = CScoped<CRemoteMemoryTraits>;

// A window's device context, given back to its window.
struct CWindowDcTraits
{
    struct Type
    {
        HWND window;
        HDC dc;
    };
    static Type Null() { return {nullptr, nullptr}; }
    static bool IsNull(Type v) { return v.dc == nullptr; }
    static void Release(Type v) { ReleaseDC(v.window, v.dc); }
};
using CWindowDc = CScoped<CWindowDcTraits>;

struct CBstrTraits
{
    using Type = BSTR;
    static Type Null() { return nullptr; }
    static BSTR Duplicate(BSTR s) { return SysAllocStringLen(s, SysStringLen(s)); }
    static void Release(BSTR s) { SysFreeString(s); }
};
using CBstr = CScoped<CBstrTraits>;

template <typename Interface> struct CComTraits
{
    using Type = Interface*;
    static Type Null() { return nullptr; }
    static Interface* Duplicate(Interface* p)
    {
        p->AddRef();
        return p;
    }
    static void Release(Interface* p) { p->Release(); }
};
template <typename Interface> using CComRef = CScoped<CComTraits<Interface>>;

// Calls the function when the scope ends, on every path out of it: for pairs such as
// initialise and uninitialise, acquire and release, set and restore.
template <typename Function> class CScopeGuard
{
  public:
    explicit CScopeGuard(Function function) : function(std::move(function)) {}
    ~CScopeGuard() { function(); }
    CScopeGuard(const CScopeGuard&) = delete;
    CScopeGuard& operator=(const CScopeGuard&) = delete;

  private:
    Function function;
};
