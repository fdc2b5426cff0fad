// Start with Windows: an entry in the current user's Run key that starts the program with
// "-autorun", so that it comes up in the notification area only. Main thread only.
#pragma once

#include <string>

inline constexpr wchar_t RUN_KEY[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The last word of the entry's command line; the start-up looks for it at the very end.
inline constexpr wchar_t AUTORUN_SWITCH[] = L"-autorun";

// True when the entry exists and is not empty, wherever it points.
bool IsAutostartEnabled();
// on: writes "\"<program>\" -autorun", where an empty programPath means the running
// program; off: deletes the entry. True on success (off without an entry is a failure).
bool SetAutostart(const std::wstring& programPath, bool on);
