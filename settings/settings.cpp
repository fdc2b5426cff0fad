#include "settings/settings.h"

#include "settings/password.h"
#include "settings/registry.h"
#include "util/text.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

namespace
{
// An unreadable value leaves flag as the caller set it, which is how the defaults survive; any
// non-zero number becomes 1.
void ReadFlag(HKEY key, const wchar_t* name, int& flag)
{
    DWORD number = 0;
    if (ReadRegDword(key, name, number))
        flag = number != 0 ? 1 : 0;
}

// Numbers stored one after the other as 32-bit little-endian values; a value whose size is
// not a whole number of them, or not count of them when count is given, counts as absent.
void ReadNumbers(HKEY key, const wchar_t* name, size_t count, std::vector<int>& numbers)
{
    std::vector<BYTE> bytes;
    if (!ReadRegBinary(key, name, bytes) || bytes.empty() || bytes.size() % sizeof(int) != 0 ||
        (count != 0 && bytes.size() != count * sizeof(int)))
        return;
    numbers.resize(bytes.size() / sizeof(int));
    memcpy(numbers.data(), bytes.data(), bytes.size());
}

bool KnownService(DWORD value, ServiceKind& service)
{
    switch (static_cast<ServiceKind>(value))
    {
    case SERVICE_DOCUMENTS_LIST:
    case SERVICE_DRIVE:
    case SERVICE_WEBDAV:
        service = static_cast<ServiceKind>(value);
        return true;
    }
    return false;
}

void WriteNumbers(HKEY key, const wchar_t* name, const std::vector<int>& numbers)
{
    std::vector<BYTE> bytes(numbers.size() * sizeof(int));
    memcpy(bytes.data(), numbers.data(), bytes.size());
    WriteRegBinary(key, name, bytes);
}

// A missing value leaves text alone, while a blob that does not open for this user empties it.
void ReadProtected(HKEY key, const wchar_t* name, std::wstring& text)
{
    std::vector<BYTE> blob;
    if (ReadRegBinary(key, name, blob))
        UnprotectPassword(blob, text);
}

void WriteProtected(HKEY key, const wchar_t* name, const std::wstring& text)
{
    std::vector<BYTE> blob;
    // When protection fails the blob is empty, and the next load reads that as an empty text.
    ProtectPassword(text, blob);
    WriteRegBinary(key, name, blob);
}

std::wstring MirrorFolderName(int index)
{
    return StringPrintf(L"MirrorFolder%d", index);
}

// The values a first start has: every other field as a new record holds it.
void SetDefaults(CSettings& settings)
{
    settings = CSettings();
    settings.firstStart = 1;
    settings.convertDocs = 1;
    settings.enableMirrorFolders = 1;
    settings.maxRetries = 3;
}
} // namespace

void CSettings::Load()
{
    SetDefaults(*this);
    CRegKey key = OpenUserKeyForReading(SETTINGS_KEY);
    if (!key)
        return;
    ReadFlag(key.Get(), L"FirstStart", firstStart);
    ReadRegString(key.Get(), L"GoogleUser", googleUser);
    ReadProtected(key.Get(), L"GoogleAcc", password);
    ReadFlag(key.Get(), L"GooglePremier", googlePremier);
    ReadRegString(key.Get(), L"Executable", executable);
    ReadFlag(key.Get(), L"ConvertDocs", convertDocs);
    ReadFlag(key.Get(), L"EnableMirrorFolders", enableMirrorFolders);
    ReadFlag(key.Get(), L"RootUpload", rootUpload);
    ReadFlag(key.Get(), L"MinimizeBalloonShowed", minimizeBalloonShowed);
    ReadRegString(key.Get(), L"AccountHost", accountHost);
    ReadRegString(key.Get(), L"DocsHost", docsHost);
    ReadNumbers(key.Get(), L"WindowRect", 4, windowRect);
    ReadNumbers(key.Get(), L"ColumnWidths", 0, columnWidths);
    DWORD storedDpi = 0;
    if (ReadRegDword(key.Get(), L"WindowDpi", storedDpi) && storedDpi >= 48 && storedDpi <= 960)
        windowDpi = storedDpi;
    DWORD chosen = 0;
    if (ReadRegDword(key.Get(), L"Service", chosen))
        serviceUnknown = !KnownService(chosen, service);
    ReadRegString(key.Get(), L"DriveUser", driveUser);
    ReadRegString(key.Get(), L"DriveClientId", driveClientId);
    ReadProtected(key.Get(), L"DriveClientSecret", driveClientSecret);
    ReadProtected(key.Get(), L"DriveRefreshToken", driveRefreshToken);
    ReadRegString(key.Get(), L"DriveHost", driveHost);
    ReadRegString(key.Get(), L"SignInHost", signInHost);
    ReadRegString(key.Get(), L"TokenHost", tokenHost);
    ReadRegString(key.Get(), L"DavUrl", davUrl);
    ReadRegString(key.Get(), L"DavUser", davUser);
    ReadProtected(key.Get(), L"DavPassword", davPassword);
    ReadFlag(key.Get(), L"UpdateChangedFiles", updateChangedFiles);
    for (int i = 0;; ++i)
    {
        std::wstring folder;
        if (!ReadRegString(key.Get(), MirrorFolderName(i).c_str(), folder) || folder.empty())
            break;
        mirrorFolders.push_back(folder);
    }
}

void CSettings::SaveAccount() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return;
    WriteRegString(key.Get(), L"GoogleUser", googleUser);
    WriteProtected(key.Get(), L"GoogleAcc", password);
    WriteRegFlag(key.Get(), L"GooglePremier", googlePremier);
    WriteRegFlag(key.Get(), L"ConvertDocs", convertDocs);
    WriteRegFlag(key.Get(), L"EnableMirrorFolders", enableMirrorFolders);
    WriteRegFlag(key.Get(), L"RootUpload", rootUpload);
}

void CSettings::SaveFlags() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return;
    WriteRegFlag(key.Get(), L"ConvertDocs", convertDocs);
    // Written as 0 whatever the record holds, so the next Load no longer sees a first start.
    WriteRegFlag(key.Get(), L"FirstStart", 0);
    WriteRegFlag(key.Get(), L"MinimizeBalloonShowed", minimizeBalloonShowed);
}

void CSettings::SaveGeometry() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key || windowRect.size() != 4 || columnWidths.empty())
        return;
    WriteNumbers(key.Get(), L"WindowRect", windowRect);
    WriteNumbers(key.Get(), L"ColumnWidths", columnWidths);
    if (windowDpi != 0)
        WriteRegDword(key.Get(), L"WindowDpi", windowDpi);
}

void CSettings::SaveService() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return;
    if (!serviceUnknown || service != SERVICE_DOCUMENTS_LIST)
        WriteRegDword(key.Get(), L"Service", service);
    WriteRegString(key.Get(), L"DriveClientId", driveClientId);
    WriteProtected(key.Get(), L"DriveClientSecret", driveClientSecret);
    WriteRegFlag(key.Get(), L"UpdateChangedFiles", updateChangedFiles);
}

void CSettings::SaveDriveAccount() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return;
    WriteRegString(key.Get(), L"DriveClientId", driveClientId);
    WriteProtected(key.Get(), L"DriveClientSecret", driveClientSecret);
    if (driveUser.empty())
        RegDeleteValueW(key.Get(), L"DriveUser");
    else
        WriteRegString(key.Get(), L"DriveUser", driveUser);
    if (driveRefreshToken.empty())
        RegDeleteValueW(key.Get(), L"DriveRefreshToken");
    else
        WriteProtected(key.Get(), L"DriveRefreshToken", driveRefreshToken);
}

void CSettings::SaveDavAccount() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return;
    WriteRegString(key.Get(), L"DavUrl", davUrl);
    WriteRegString(key.Get(), L"DavUser", davUser);
    if (davPassword.empty())
        RegDeleteValueW(key.Get(), L"DavPassword");
    else
        WriteProtected(key.Get(), L"DavPassword", davPassword);
}

void CSettings::SaveMirrorFolders() const
{
    CRegKey key = OpenUserKeyForWriting(SETTINGS_KEY);
    if (!key)
        return;
    int count = static_cast<int>(mirrorFolders.size());
    for (int i = 0; i < count; ++i)
        WriteRegString(key.Get(), MirrorFolderName(i).c_str(), mirrorFolders[i]);
    // With two folders this empties MirrorFolder2, so entries left from a longer list, such as
    // MirrorFolder3, are not reached by Load.
    WriteRegString(key.Get(), MirrorFolderName(count).c_str(), std::wstring());
}

CSettings& GetSettings()
{
    // Created on the first call with the members' initial values; the defaults of Load apply only
    // after Load has run.
    static CSettings settings;
    return settings;
}

void SeedMirrorFolders()
{
    CSettings& settings = GetSettings();
    if (!settings.mirrorFolders.empty())
        return;
    wchar_t documents[MAX_PATH] = {};
    // FALSE asks the shell not to create the folder; on failure the list stays empty and nothing
    // is saved.
    if (!SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE))
        return;
    settings.mirrorFolders.push_back(documents);
    settings.SaveMirrorFolders();
}
