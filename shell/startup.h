// Start-up: the single-instance guard, the program's recorded path and the "-autorun" switch.
#pragma once

#include <windows.h>

#include <string>

inline constexpr wchar_t INSTANCE_MUTEX_NAME[] = L"{6CB8A2C1-B4CA-489f-A3C4-859F0DA8F9B2}";

struct CStartupInfo
{
    HINSTANCE instance = nullptr;
    std::wstring commandLine; // without the program's own name
    bool autorun = false;     // the command line ends with "-autorun", exactly
};

CStartupInfo& GetStartupInfo();
// Fills the record and writes "Executable" with the running program's path.
void InitStartupInfo(HINSTANCE instance, const wchar_t* commandLine);
// Loads the settings and gives the upload job its retry policy.
void LoadConfiguration();
// The policy with the attempts of the settings and the stored scales of its waits.
void LoadRetryPolicy();
// The whole application; returns the process exit code.
int RunApplication(HINSTANCE instance, const wchar_t* commandLine, int showCommand);
