// Operations on local Windows paths. The backslash is the only separator recognised;
// a forward slash is an ordinary character.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

std::wstring DirectoryOf(const std::wstring& path);
// The path without backslashes at its end, but for a drive's root ("C:\"): "C:\a\tb\" (as
// a shell's completion writes it) names the folder tb, as "C:\a\tb" does.
std::wstring WithoutTrailingSeparators(std::wstring path);
std::wstring FileNameOf(const std::wstring& path);
// True when the last dot lies in the last path element (its text may be empty).
bool ExtensionOf(const std::wstring& path, std::wstring& extension);
std::wstring StripExtension(const std::wstring& path);
// The non-empty pieces between backslashes; returns their number.
int SplitPath(const std::wstring& path, std::vector<std::wstring>& pieces);
bool StartsWithNoCase(const std::wstring& prefix, const std::wstring& text);
// Equal length and equal without regard to case in the user's locale.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
// The user locale's case-insensitive sort key: texts that lstrcmpiW calls equal have equal
// keys, so a hash of the key finds the candidates for EqualsNoCase.
std::string NoCaseKey(const std::wstring& text);

// The shell's folder picker; true when a folder with a file-system path was chosen.
bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring& path);
