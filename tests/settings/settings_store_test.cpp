#include "settings/password.h"
#include "settings/settings.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <shlobj.h>

namespace
{
// The settings on a private HKEY_CURRENT_USER, their key read and planted directly.
class SettingsRegistry : public testing::Test
{
protected:
    CScratchRegistry registry;
    CUserKey key{SETTINGS_KEY};
};
} // namespace

TEST_F(SettingsRegistry, DefaultsWithoutAnyStoredValue)
{
    CSettings settings;
    settings.googleUser = L"stale";
    settings.mirrorFolders = {L"stale"};
    settings.Load();
    EXPECT_EQ(settings.firstStart, 1);
    EXPECT_EQ(settings.convertDocs, 1);
    EXPECT_EQ(settings.enableMirrorFolders, 1);
    EXPECT_EQ(settings.googlePremier, 0);
    EXPECT_EQ(settings.rootUpload, 0);
    EXPECT_EQ(settings.minimizeBalloonShowed, 0);
    EXPECT_EQ(settings.maxRetries, 3);
    EXPECT_TRUE(settings.googleUser.empty());
    EXPECT_TRUE(settings.password.empty());
    EXPECT_TRUE(settings.executable.empty());
    EXPECT_TRUE(settings.mirrorFolders.empty());
    EXPECT_TRUE(settings.accountHost.empty());
    EXPECT_TRUE(settings.docsHost.empty());
    EXPECT_EQ(settings.service, SERVICE_DOCUMENTS_LIST);
    EXPECT_EQ(settings.updateChangedFiles, 0);
    for (const std::wstring* text : {&settings.driveUser, &settings.driveClientId, &settings.driveClientSecret,
                                     &settings.driveRefreshToken, &settings.driveAccessToken, &settings.driveHost,
                                     &settings.signInHost, &settings.tokenHost, &settings.davUrl, &settings.davUser,
                                     &settings.davPassword})
        EXPECT_TRUE(text->empty());
}

TEST_F(SettingsRegistry, OnlyAStoredOneChoosesDriveAndAnUnknownValueStays)
{
    struct Case
    {
        DWORD stored;
        ServiceKind service; // as read
        ServiceKind chosen;  // then saved
        DWORD saved;
    } cases[] = {{0, SERVICE_DOCUMENTS_LIST, SERVICE_DOCUMENTS_LIST, 0},
                 {1, SERVICE_DRIVE, SERVICE_DRIVE, 1},
                 {1, SERVICE_DRIVE, SERVICE_DOCUMENTS_LIST, 0},
                 {2, SERVICE_WEBDAV, SERVICE_WEBDAV, 2},
                 {2, SERVICE_WEBDAV, SERVICE_DRIVE, 1},
                 // A service of a newer program reads as the Documents List service and stays
                 // stored, unless the user chooses another.
                 {7, SERVICE_DOCUMENTS_LIST, SERVICE_DOCUMENTS_LIST, 7},
                 {7, SERVICE_DOCUMENTS_LIST, SERVICE_DRIVE, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " then " << c.chosen);
        key.PutDword(L"Service", c.stored);
        CSettings settings;
        settings.Load();
        EXPECT_EQ(settings.service, c.service);
        settings.service = c.chosen;
        settings.SaveService();
        EXPECT_EQ(key.Number(L"Service"), c.saved);
    }
}

TEST_F(SettingsRegistry, NumbersAreFlagsAndShortValuesAreAbsent)
{
    key.PutDword(L"GooglePremier", 2);
    WORD shortNumber = 0;
    key.PutValue(L"ConvertDocs", REG_BINARY, &shortNumber, sizeof(shortNumber));
    BYTE longNumber[8] = {0, 0, 0, 0, 9, 9, 9, 9}; // only the first 4 bytes count
    key.PutValue(L"EnableMirrorFolders", REG_BINARY, longNumber, sizeof(longNumber));
    key.PutString(L"RootUpload", L"xx"); // 6 bytes of text read as a number: non-zero
    key.PutDword(L"UpdateChangedFiles", 7);

    CSettings settings;
    settings.Load();
    EXPECT_EQ(settings.googlePremier, 1);
    EXPECT_EQ(settings.convertDocs, 1); // the default stays
    EXPECT_EQ(settings.enableMirrorFolders, 0);
    EXPECT_EQ(settings.rootUpload, 1);
    EXPECT_EQ(settings.updateChangedFiles, 1);

    settings.SaveAccount();
    EXPECT_EQ(key.Number(L"GooglePremier"), 1u);
    EXPECT_EQ(key.Number(L"ConvertDocs"), 1u);
    EXPECT_EQ(key.Number(L"EnableMirrorFolders"), 0u);
    // The choice for a changed file belongs to the service group.
    settings.SaveService();
    EXPECT_EQ(key.Number(L"UpdateChangedFiles"), 1u);
    settings.updateChangedFiles = 0;
    settings.SaveService();
    EXPECT_EQ(key.Number(L"UpdateChangedFiles"), 0u);
}

TEST_F(SettingsRegistry, TextsWithoutTerminatorOrWithOddLength)
{
    const wchar_t user[] = {L'a', L'@', L'b'};
    key.PutValue(L"GoogleUser", REG_SZ, user, sizeof(user));
    BYTE odd[] = {'C', 0, ':', 0, '\\'}; // the odd last byte is ignored
    key.PutValue(L"Executable", REG_BINARY, odd, sizeof(odd));
    CSettings settings;
    settings.Load();
    EXPECT_EQ(settings.googleUser, L"a@b");
    EXPECT_EQ(settings.executable, L"C:");
}

TEST_F(SettingsRegistry, ServiceHostsAreReadAsStoredAndNeverWritten)
{
    key.PutString(L"AccountHost", L"accounts.local:444");
    key.PutString(L"DocsHost", L"https://localhost"); // judged where the requests are made
    CSettings settings;
    settings.Load();
    EXPECT_EQ(settings.accountHost, L"accounts.local:444");
    EXPECT_EQ(settings.docsHost, L"https://localhost");

    settings.accountHost = L"elsewhere";
    settings.SaveAccount();
    settings.SaveFlags();
    settings.SaveMirrorFolders();
    EXPECT_EQ(key.Text(L"AccountHost"), L"accounts.local:444");

    key.PutString(L"DriveHost", L"localhost:8443");
    key.PutString(L"SignInHost", L"sign-in.local");
    settings.Load();
    EXPECT_EQ(settings.driveHost, L"localhost:8443");
    EXPECT_EQ(settings.signInHost, L"sign-in.local");
    settings.driveHost = settings.signInHost = settings.tokenHost = L"elsewhere";
    settings.SaveService();
    settings.SaveDriveAccount();
    EXPECT_EQ(key.Text(L"DriveHost"), L"localhost:8443");
    EXPECT_EQ(key.Text(L"TokenHost"), L"<absent>");
}

TEST_F(SettingsRegistry, TheDriveAccountIsStoredWithItsSecretsProtectedAndDeletedAtSignOut)
{
    CSettings settings;
    settings.Load();
    settings.service = SERVICE_DRIVE;
    settings.driveClientId = L"1234-abc.apps.example.com";
    settings.driveClientSecret = L"GOCSPX-client secret";
    settings.driveUser = L"r\u00e9mi@example.com";
    settings.driveRefreshToken = L"1//refresh-token-of-the-grant";
    settings.driveAccessToken = L"ya29.access";
    settings.SaveService();
    settings.SaveDriveAccount();

    for (const std::wstring* secret : {&settings.driveClientSecret, &settings.driveRefreshToken})
    {
        SCOPED_TRACE(testing::PrintToString(*secret));
        std::optional<CRegValue> blob =
            key.Value(secret == &settings.driveClientSecret ? L"DriveClientSecret" : L"DriveRefreshToken");
        ASSERT_TRUE(blob);
        EXPECT_EQ(blob->type, static_cast<DWORD>(REG_BINARY));
        std::string raw(blob->data.begin(), blob->data.end());
        std::string clear(reinterpret_cast<const char*>(secret->c_str()), secret->size() * 2);
        EXPECT_EQ(raw.find(clear), std::string::npos) << "stored in the clear";
    }
    EXPECT_EQ(key.Text(L"DriveClientId"), settings.driveClientId);
    EXPECT_EQ(key.Text(L"DriveUser"), settings.driveUser);

    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.service, SERVICE_DRIVE);
    EXPECT_EQ(reloaded.driveClientId, settings.driveClientId);
    EXPECT_EQ(reloaded.driveClientSecret, settings.driveClientSecret);
    EXPECT_EQ(reloaded.driveUser, settings.driveUser);
    EXPECT_EQ(reloaded.driveRefreshToken, settings.driveRefreshToken);
    EXPECT_TRUE(reloaded.driveAccessToken.empty()) << "the access token is never stored";

    // Signed out: the account goes, the client and the choice stay.
    reloaded.driveUser.clear();
    reloaded.driveRefreshToken.clear();
    reloaded.SaveDriveAccount();
    EXPECT_FALSE(key.Value(L"DriveUser"));
    EXPECT_FALSE(key.Value(L"DriveRefreshToken"));
    reloaded.Load();
    EXPECT_TRUE(reloaded.driveUser.empty());
    EXPECT_TRUE(reloaded.driveRefreshToken.empty());
    EXPECT_EQ(reloaded.driveClientSecret, settings.driveClientSecret);
    EXPECT_EQ(reloaded.service, SERVICE_DRIVE);
}

TEST_F(SettingsRegistry, TheWebDavServerIsStoredWithItsPasswordProtectedAndDeletedAtSignOut)
{
    CSettings settings;
    settings.Load();
    settings.davUrl = L"https://cloud.example.com/remote.php/dav/files/j\u00f6rg/";
    settings.davUser = L"j\u00f6rg";
    settings.davPassword = L"Xk3p-app password-\u00e9";
    settings.SaveDavAccount();
    std::optional<CRegValue> blob = key.Value(L"DavPassword");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->type, static_cast<DWORD>(REG_BINARY));
    std::string raw(blob->data.begin(), blob->data.end());
    std::wstring& password = settings.davPassword;
    EXPECT_EQ(raw.find(std::string(reinterpret_cast<const char*>(password.c_str()), password.size() * 2)),
              std::string::npos)
        << "stored in the clear";
    EXPECT_EQ(key.Text(L"DavUrl"), settings.davUrl);
    EXPECT_EQ(key.Text(L"DavUser"), settings.davUser);
    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.davUrl, settings.davUrl);
    EXPECT_EQ(reloaded.davUser, settings.davUser);
    EXPECT_EQ(reloaded.davPassword, settings.davPassword);

    // Signed out: the password is gone, the address and the user stay for the next sign-in.
    reloaded.davPassword.clear();
    reloaded.SaveDavAccount();
    EXPECT_FALSE(key.Value(L"DavPassword"));
    reloaded.Load();
    EXPECT_TRUE(reloaded.davPassword.empty());
    EXPECT_EQ(reloaded.davUser, settings.davUser);
}

TEST_F(SettingsRegistry, MirrorFolderListEndsAtTheFirstMissingOrEmptyValue)
{
    CSettings settings;
    settings.Load();
    settings.mirrorFolders = {L"C:\\1", L"C:\\2", L"C:\\3", L"C:\\4", L"C:\\5"};
    settings.SaveMirrorFolders();
    settings.mirrorFolders = {L"D:\\a", L"D:\\b", L"D:"};
    settings.SaveMirrorFolders();
    EXPECT_EQ(key.Text(L"MirrorFolder2"), L"D:");
    EXPECT_EQ(key.Text(L"MirrorFolder3"), L"");
    EXPECT_EQ(key.Text(L"MirrorFolder4"), L"C:\\5"); // left behind, never read

    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.mirrorFolders, std::vector<std::wstring>({L"D:\\a", L"D:\\b", L"D:"}));

    reloaded.mirrorFolders.clear();
    reloaded.SaveMirrorFolders();
    EXPECT_EQ(key.Text(L"MirrorFolder0"), L"");
    reloaded.Load();
    EXPECT_TRUE(reloaded.mirrorFolders.empty());
}

TEST_F(SettingsRegistry, AGapInTheMirrorFolderNumbersEndsTheList)
{
    key.PutString(L"MirrorFolder0", L"C:\\Work");
    key.PutString(L"MirrorFolder2", L"C:\\Other");
    CSettings settings;
    settings.Load();
    EXPECT_EQ(settings.mirrorFolders, std::vector<std::wstring>({L"C:\\Work"}));
}

TEST_F(SettingsRegistry, AccountGroupRoundTripWithProtectedPassword)
{
    CSettings settings;
    settings.Load();
    settings.googleUser = L"r\u00e9mi+docs@example.com";
    settings.password = L"s3cr\u00e9t pass";
    settings.googlePremier = 1;
    settings.rootUpload = 1;
    settings.SaveAccount();

    std::optional<CRegValue> blob = key.Value(L"GoogleAcc");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->type, static_cast<DWORD>(REG_BINARY));
    std::string raw(blob->data.begin(), blob->data.end());
    std::string clear(reinterpret_cast<const char*>(settings.password.c_str()), settings.password.size() * 2);
    EXPECT_EQ(raw.find(clear), std::string::npos) << "the password must not be stored in the clear";

    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.googleUser, settings.googleUser);
    EXPECT_EQ(reloaded.password, settings.password);
    EXPECT_EQ(reloaded.googlePremier, 1);
    EXPECT_EQ(reloaded.rootUpload, 1);
    EXPECT_TRUE(reloaded.authToken.empty());
}

// An empty password still gives a blob with content, so a stored empty password differs from a
// value without bytes.
TEST_F(SettingsRegistry, EmptyPasswordIsProtectedAsOneNul)
{
    std::vector<BYTE> blob;
    ASSERT_TRUE(ProtectPassword(L"", blob));
    EXPECT_FALSE(blob.empty());
    // The text is filled first to show that a successful UnprotectPassword replaces it, even with
    // nothing.
    std::wstring password = L"stale";
    ASSERT_TRUE(UnprotectPassword(blob, password));
    EXPECT_EQ(password, L"");

    CSettings settings;
    settings.Load();
    settings.googleUser = L"a@b";
    settings.SaveAccount();
    settings.Load();
    EXPECT_EQ(settings.googleUser, L"a@b");
    EXPECT_TRUE(settings.password.empty());
}

TEST_F(SettingsRegistry, AnUnreadablePasswordBlobLeavesTheOtherValues)
{
    BYTE garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    key.PutValue(L"GoogleAcc", REG_BINARY, garbage, sizeof(garbage));
    key.PutString(L"GoogleUser", L"user@example.com");
    key.PutDword(L"GooglePremier", 1);
    key.PutValue(L"Executable", REG_SZ, nullptr, 0);
    CSettings settings;
    settings.Load();
    EXPECT_TRUE(settings.password.empty());
    EXPECT_EQ(settings.googleUser, L"user@example.com");
    EXPECT_EQ(settings.googlePremier, 1);

    key.PutValue(L"GoogleAcc", REG_BINARY, nullptr, 0); // what a failed protection leaves
    settings.password = L"stale";
    settings.Load();
    EXPECT_TRUE(settings.password.empty());
}

TEST_F(SettingsRegistry, ExitFlagsAreStoredAsZeroOrOne)
{
    CSettings settings;
    settings.Load();
    settings.convertDocs = 0;
    settings.minimizeBalloonShowed = 1;
    settings.SaveFlags();
    EXPECT_EQ(key.Number(L"FirstStart"), 0u);
    EXPECT_EQ(key.Number(L"ConvertDocs"), 0u);
    EXPECT_EQ(key.Number(L"MinimizeBalloonShowed"), 1u);
    EXPECT_EQ(key.Text(L"GoogleUser"), L"<absent>"); // the exit group writes nothing else
    settings.Load();
    EXPECT_EQ(settings.firstStart, 0);
}

TEST_F(SettingsRegistry, SeedingPutsTheDocumentsFolderIntoAnEmptyListOnly)
{
    wchar_t documents[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE));
    CSettings& settings = GetSettings();
    settings.Load();
    SeedMirrorFolders();
    EXPECT_EQ(settings.mirrorFolders, std::vector<std::wstring>({documents}));
    EXPECT_EQ(key.Text(L"MirrorFolder0"), documents);
    EXPECT_EQ(key.Text(L"MirrorFolder1"), L"");

    settings.mirrorFolders = {L"E:\\Mine"};
    SeedMirrorFolders();
    EXPECT_EQ(settings.mirrorFolders, std::vector<std::wstring>({L"E:\\Mine"}));
}
