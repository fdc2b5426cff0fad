// Where the user goes from a row of the list: the file's page at the service, the local
// file in its Explorer folder, and a text on the clipboard.
#pragma once

#include <windows.h>

#include <string>

// Opens the address in the user's browser; only http and https addresses, since what the
// service handed out must never name a program or a local file to the shell.
bool OpenLink(const std::wstring& link);
// Explorer on the file's folder with the file selected.
bool ShowInFolder(const std::wstring& path);
// The text as the clipboard's Unicode text, for the window that owns it.
bool CopyToClipboard(HWND owner, const std::wstring& text);
