// Gives a test a private HKEY_CURRENT_USER: a fresh key of its own that the process sees
// as the whole of HKEY_CURRENT_USER until the object is destroyed, then deleted.
#pragma once

#include <windows.h>
#include <string>

class CScratchRegistry
{
public:
    CScratchRegistry();
    ~CScratchRegistry();
    CScratchRegistry(const CScratchRegistry&) = delete;
    CScratchRegistry& operator=(const CScratchRegistry&) = delete;

private:
    std::wstring path;
    HKEY root = nullptr;
};
