// The current user's registry keys, and value readers and writers on an open key. Readers
// do not look at the value's type: a number is the first 4 bytes of the data, a text its
// UTF-16 up to the first NUL.
#pragma once

#include "util/scoped.h"

#include <windows.h>
#include <string>
#include <vector>

// The key below HKEY_CURRENT_USER for reading its values; null when it cannot be opened.
CRegKey OpenUserKeyForReading(const wchar_t* path);
// The key below HKEY_CURRENT_USER, created when missing, for writing and deleting its values
// and creating subkeys; null when it cannot be created or opened.
CRegKey OpenUserKeyForWriting(const wchar_t* path);

// False, output untouched, when the value cannot be read or holds fewer than 4 bytes.
bool ReadRegDword(HKEY key, const wchar_t* name, DWORD& number);
// False, output untouched, when the value cannot be read.
bool ReadRegString(HKEY key, const wchar_t* name, std::wstring& text);
// False, output emptied, when the value cannot be read.
bool ReadRegBinary(HKEY key, const wchar_t* name, std::vector<BYTE>& bytes);

// REG_SZ with the terminating NUL.
bool WriteRegString(HKEY key, const wchar_t* name, const std::wstring& text);
void WriteRegDword(HKEY key, const wchar_t* name, DWORD number);
// REG_DWORD 0 or 1.
void WriteRegFlag(HKEY key, const wchar_t* name, int flag);
void WriteRegBinary(HKEY key, const wchar_t* name, const std::vector<BYTE>& bytes);
