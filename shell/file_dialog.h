// The system's file dialog for Add files... and Add folder...: what the user chose is
// queued as a drop is.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The files (or, with folders, the folders) chosen in the dialog titled "Add files" or
// "Add folder", several at once; false when the user cancelled or the dialog failed.
bool ChooseFilesToAdd(HWND owner, bool folders, std::vector<std::wstring>& paths);
