// seed-settings EMAIL PASSWORD HOST:PORT [CLIENT_ID CLIENT_SECRET | --webdav URL USER PASSWORD]:
// stores the demo's account
// in the current Windows user's settings the way the program's own settings store does (the
// password as a data-protection blob of this user), points every service host (the Drive
// service's too) at HOST:PORT,
// and marks the first start and the tray balloon as done, so that nothing asks or waits
// before the first upload. The account is a premium one with conversion off: uploads keep
// their bytes, and a second run finds every file unchanged on the server.
// With a client the Drive account is chosen instead: the client is stored and nobody is
// signed in (the demo signs in through the browser); with --webdav the WebDAV server of
// that folder and account is; without either the Documents List is.
#include "settings/registry.h"
#include "settings/settings.h"
#include "util/host_port.h"
#include "util/scoped.h"
#include "util/text.h"

#include <windows.h>

#include <cstdio>

namespace
{
int Fail(const std::wstring& reason)
{
    fputs(ToUtf8(FormatText(L"seed-settings: %1\n", reason)).c_str(), stderr);
    return 1;
}

bool WriteServiceHosts(const std::wstring& hostPort)
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return false;
    bool written = true;
    for (const wchar_t* name : {L"AccountHost", L"DocsHost", L"DriveHost", L"SignInHost", L"TokenHost"})
        written = WriteRegString(key.Get(), name, hostPort) && written;
    return written;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool webDav = argc == 8 && wcscmp(argv[4], L"--webdav") == 0;
    if (argc != 4 && argc != 6 && !webDav)
        return Fail(L"usage: seed-settings EMAIL PASSWORD HOST:PORT [CLIENT_ID CLIENT_SECRET | --webdav URL USER "
                    L"PASSWORD]");
    bool drive = argc == 6;
    std::wstring hostName;
    unsigned short port = 0;
    if (!SplitHostPort(argv[3], hostName, port))
        return Fail(FormatText(L"not a host and port: %1", argv[3]));

    // Whatever else is stored (mirror folders, the recorded program path) stays.
    CSettings& settings = GetSettings();
    settings.Load();
    settings.googleUser = argv[1];
    settings.password = argv[2];
    settings.googlePremier = 1;
    settings.convertDocs = 0;
    settings.enableMirrorFolders = 1;
    settings.rootUpload = 0;
    settings.minimizeBalloonShowed = 1;
    settings.SaveAccount();
    settings.SaveFlags();
    settings.service = drive ? SERVICE_DRIVE : webDav ? SERVICE_WEBDAV : SERVICE_DOCUMENTS_LIST;
    if (webDav)
    {
        settings.davUrl = argv[5];
        settings.davUser = argv[6];
        settings.davPassword = argv[7];
        settings.SaveDavAccount();
    }
    if (drive)
    {
        settings.driveClientId = argv[4];
        settings.driveClientSecret = argv[5];
        settings.driveUser.clear();
        settings.driveRefreshToken.clear();
        settings.SaveDriveAccount();
    }
    settings.SaveService();
    if (!WriteServiceHosts(argv[3]))
        return Fail(L"cannot write the service hosts");

    // The store reports nothing; reading it back is what shows the blob opens again.
    CSettings stored;
    stored.Load();
    if (stored.googleUser != settings.googleUser || stored.password != settings.password || stored.googlePremier != 1 ||
        stored.convertDocs != 0 || stored.firstStart != 0 || stored.service != settings.service ||
        stored.driveClientSecret != settings.driveClientSecret || stored.davPassword != settings.davPassword)
        return Fail(L"the settings did not read back as written");
    return 0;
}
