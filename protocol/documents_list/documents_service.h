// The documents service as this program uses it: request paths, and the fixed prefixes of
// the folder ids and parent links it writes, which belong with the configured documents host.
#pragma once

#include <string>

inline constexpr wchar_t ALL_FOLDERS_PATH[] = L"/feeds/default/private/full/-/folder";
inline constexpr wchar_t LOGIN_PATH[] = L"accounts/ClientLogin";

// The contents feed of a folder; the empty id stands for the top level ("root").
std::wstring FolderContentsPath(const std::wstring& folderId);
// Where folders are created and files uploaded: "feeds/default/private/full" (no leading
// "/"), followed by the folder's contents path when the id is not empty.
std::wstring FolderPostPath(const std::wstring& folderId);

// "https://" + documents host + "/feeds/id/folder%3A": 42 characters for docs.google.com.
size_t FolderIdPrefixLength(const std::wstring& docsHost);
// "https://" + documents host + "/feeds/default/private/full/folder%3A": 60 for docs.google.com.
size_t ParentLinkPrefixLength(const std::wstring& docsHost);

// The text after the first count characters, or the empty text when it is no longer.
std::wstring RemovePrefix(const std::wstring& text, size_t count);
