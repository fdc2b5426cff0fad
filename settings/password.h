// The account password at rest: a data-protection blob that only the same Windows user opens.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

// Protects the UTF-16 code units with their terminating NUL, so an empty password is 2 bytes.
bool ProtectPassword(const std::wstring& password, std::vector<BYTE>& blob);
bool UnprotectPassword(const std::vector<BYTE>& blob, std::wstring& password);
