// Makes the prefix's settings those of the benchmarks, through the program's own settings
// store. Two forms:
//
//   configure_account HOST USER PASSWORD: the documents service: both hosts at the emulator,
//   the account with its protected password, a premium account with conversion off (so
//   every file goes up as it is, like curl's "?convert=false"), no mirror folders, and no
//   first-start or minimize balloon;
//
//   configure_account --drive HOST USER CLIENT_ID CLIENT_SECRET REFRESH_TOKEN: on top of
//   those, the Drive service chosen and signed in as USER (the desktop client and the
//   sign-in's refresh token, protected as the program protects them), its three hosts at
//   the emulator. The first form chooses the documents service again.
#include "benchmarks/bench_support.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "util/scoped.h"

#include <initializer_list>

namespace
{
void WriteHosts(const wchar_t* host, std::initializer_list<const wchar_t*> names)
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        FailBenchmark(L"cannot write the settings key");
    for (const wchar_t* name : names)
        if (!WriteRegString(key.Get(), name, host))
            FailBenchmark(std::wstring(L"cannot write ") + name);
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool drive = argc == 7 && wcscmp(argv[1], L"--drive") == 0;
    if (argc != 4 && !drive)
        FailBenchmark(L"usage: configure_account HOST USER PASSWORD\n"
                      L"       configure_account --drive HOST USER CLIENT_ID CLIENT_SECRET REFRESH_TOKEN");
    CSettings& settings = GetSettings();
    settings.Load();
    if (drive)
    {
        settings.service = SERVICE_DRIVE;
        settings.driveUser = argv[3];
        settings.driveClientId = argv[4];
        settings.driveClientSecret = argv[5];
        settings.driveRefreshToken = argv[6];
        settings.SaveService();
        settings.SaveDriveAccount();
        WriteHosts(argv[2], {L"DriveHost", L"SignInHost", L"TokenHost"});
        return 0;
    }
    settings.googleUser = argv[2];
    settings.password = argv[3];
    settings.googlePremier = 1;
    settings.convertDocs = 0;
    settings.enableMirrorFolders = 0;
    settings.rootUpload = 0;
    settings.minimizeBalloonShowed = 1;
    settings.mirrorFolders.clear();
    settings.service = SERVICE_DOCUMENTS_LIST;
    settings.SaveAccount();
    settings.SaveFlags();
    settings.SaveMirrorFolders();
    settings.SaveService();
    WriteHosts(argv[1], {L"AccountHost", L"DocsHost"});
    return 0;
}
