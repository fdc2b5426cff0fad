// configure_account HOST USER PASSWORD: makes the prefix's settings those of the benchmarks,
// through the program's own settings store: both hosts at the emulator, the account with its
// protected password, a premium account with conversion off (so every file goes up as it is,
// like curl's "?convert=false"), no mirror folders, and no first-start or minimize balloon.
#include "benchmarks/bench_support.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "util/scoped.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        FailBenchmark(L"usage: configure_account HOST USER PASSWORD");
    CSettings& settings = GetSettings();
    settings.Load();
    settings.googleUser = argv[2];
    settings.password = argv[3];
    settings.googlePremier = 1;
    settings.convertDocs = 0;
    settings.enableMirrorFolders = 0;
    settings.rootUpload = 0;
    settings.minimizeBalloonShowed = 1;
    settings.mirrorFolders.clear();
    settings.SaveAccount();
    settings.SaveFlags();
    settings.SaveMirrorFolders();

    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key || !WriteRegString(key.Get(), L"AccountHost", argv[1]) || !WriteRegString(key.Get(), L"DocsHost", argv[1]))
        FailBenchmark(L"cannot write the settings key");
    return 0;
}
