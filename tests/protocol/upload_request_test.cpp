#include "protocol/documents_list/upload_request.h"
#include "protocol/documents_list/feeds.h"
#include "tests/support/service_fixture.h"
#include "util/text.h"

namespace
{
class UploadRequestTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        token = LoginToken();
        emulator.ClearLog();
    }
    std::wstring token;
    CDocumentsJob job{endpoints};
    std::string storedEntry;
};
} // namespace

TEST_F(UploadRequestTest, HeaderBlockAndPaths)
{
    // A size of 900 gives a Content-Length line, and a converted upload puts a dot after the name
    // in the Slug. The blank becomes %20, and the type follows the .doc extension.
    EXPECT_EQ(BuildUploadHeaders(L"T", L"Annual report.doc", L"C:\\x\\Annual report.doc", 900, true, emulator.Host()),
              L"Host: " + emulator.Host() + L"\nAuthorization: GoogleLogin auth=T\nGData-Version: 3.0\n"
              L"Content-Length: 900\nContent-Type: application/msword\nSlug: Annual%20report.doc.\n");
    // With size 0 there is no Content-Length line, and without conversion no dot follows the name.
    // The letter U+00E9 is C3 A9 in UTF-8, hence %C3%A9.
    EXPECT_EQ(BuildUploadHeaders(L"T", L"R\u00e9sum\u00e9.zip", L"C:\\R\u00e9sum\u00e9.zip", 0, false, emulator.Host()),
              L"Host: " + emulator.Host() + L"\nAuthorization: GoogleLogin auth=T\nGData-Version: 3.0\n"
              L"Content-Type: application/octet-stream\nSlug: R%C3%A9sum%C3%A9.zip\n");
    // The folder goes into the path as "folder:F" with its colon escaped. An empty folder means
    // the root, and convert=false appears only for an unconverted upload.
    EXPECT_EQ(UploadPath(L"F", true), L"feeds/default/private/full/folder%3AF/contents");
    EXPECT_EQ(UploadPath(L"", false), L"feeds/default/private/full?convert=false");
}

TEST_F(UploadRequestTest, ALongNameGoesOutWhole)
{
    // The longest name a local file may have, in letters that take nine characters each in
    // the Slug.
    std::wstring name = std::wstring(251, L'\u6587') + L".doc";
    // U+6587 is E6 96 87 in UTF-8, so the 251 letters become 251 * 9 = 2259 characters.
    std::string encoded;
    for (int i = 0; i < 251; ++i)
        encoded += "%E6%96%87";
    std::wstring headers = BuildUploadHeaders(L"T", name, L"C:\\x\\a.doc", 900, true, emulator.Host());
    std::wstring slugLine = L"Slug: " + ToWide(encoded.c_str(), -1, CP_ACP) + L".doc.\n";
    // The sizes are unsigned: a shorter header block would wrap the subtraction below and make
    // substr throw.
    ASSERT_GE(headers.size(), slugLine.size());
    EXPECT_EQ(headers.substr(headers.size() - slugLine.size()), slugLine);

    // The file on disk has a short name, since 255 characters plus a directory could pass
    // MAX_PATH. The document takes its title from the name argument, not from the path.
    std::wstring path = files.Write(L"short.doc", "long name");
    ASSERT_TRUE(UploadFile(job, token, name, L"", path, true, storedEntry));
    EXPECT_FALSE(StoredDocument(name).IsNull());
}

TEST_F(UploadRequestTest, StoresTheFileWithItsTitle)
{
    std::string folder = emulator.CreateFolder(EMULATOR_ACCOUNT, L"F", "");
    std::string bytes = TestBytes(300000, 7);
    std::wstring path = files.Write(L"Annual report.doc", bytes);
    ASSERT_TRUE(UploadFile(job, token, L"Annual report.doc", std::wstring(folder.begin(), folder.end()), path, true,
                           storedEntry));
    EXPECT_EQ(job.totalBytes, 300000);
    EXPECT_EQ(job.session.bytesSent, 300000);

    CJson log = emulator.Log();
    const CJson& request = log[0];
    EXPECT_EQ(request["path"].AsString(), "/feeds/default/private/full/folder%3A" + folder + "/contents");
    EXPECT_EQ(request["headers"]["Slug"].AsString(), "Annual%20report.doc.");
    EXPECT_EQ(request["headers"]["Content-Type"].AsString(), "application/msword");
    EXPECT_EQ(request["headers"]["GData-Version"].AsString(), "3.0");
    CJson stored = StoredDocument(L"Annual report.doc");
    ASSERT_FALSE(stored.IsNull());
    EXPECT_EQ(stored["kind"].AsString(), "document");
    // The hash proves that the 300000 bytes arrived unchanged and in order, which the byte counts
    // above do not.
    EXPECT_EQ(stored["sha256"].AsString(), Sha256Hex(bytes));
    EXPECT_EQ(stored["parents"][0].AsString(), folder);

    // The reply is the new document's entry, as the folder's listing shows it.
    std::vector<CFeedEntry> listed;
    ASSERT_TRUE(ParseStoredEntry(storedEntry, emulator.Host(), std::wstring(folder.begin(), folder.end()), listed));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, L"Annual report.doc");
    EXPECT_EQ(listed[0].kind, L"document");
    EXPECT_EQ(ToUtf8(listed[0].resourceId), stored["id"].AsString());
}

TEST_F(UploadRequestTest, UnconvertedAndEmptyFiles)
{
    std::wstring empty = files.Write(L"empty.bin", "");
    // An empty file is still sent, with a body of 0 bytes, and without conversion it is stored as
    // a "file" and not a "document".
    ASSERT_TRUE(UploadFile(job, token, L"empty.bin", L"", empty, false, storedEntry));
    CJson log = emulator.Log();
    const CJson& request = log[0];
    EXPECT_EQ(request["path"].AsString(), "/feeds/default/private/full?convert=false");
    EXPECT_EQ(request["bodyLength"].AsInt(), 0);
    CJson stored = StoredDocument(L"empty.bin");
    ASSERT_FALSE(stored.IsNull());
    EXPECT_EQ(stored["kind"].AsString(), "file");
    EXPECT_EQ(stored["size"].AsInt(), 0);
}

TEST_F(UploadRequestTest, RefusedUploads)
{
    std::wstring path = files.Write(L"photo.jpg", "jpeg bytes");
    // The service does not convert this type.
    ASSERT_FALSE(UploadFile(job, token, L"photo.jpg", L"", path, true, storedEntry));
    EXPECT_EQ(job.result.code, JOB_ERROR);
    EXPECT_EQ(job.result.message, L"UnsupportedMediaType");
    EXPECT_FALSE(job.result.detail.empty());

    struct Case
    {
        CJson fault;
        int code;
        const wchar_t* message;
    } cases[] = {
        {CJson::Object{{"method", "POST"}, {"path", "full"}, {"status", 415}, {"errorsDocument", false}}, JOB_ERROR,
         L"Unsupported media type"},
        {CJson::Object{{"method", "POST"}, {"path", "full"}, {"status", 401}, {"errorsDocument", false}}, JOB_FATAL,
         L"Access denied"},
        {CJson::Object{{"method", "POST"}, {"path", "full"}, {"status", 401}, {"code", "TokenExpired"}}, JOB_FATAL,
         L"TokenExpired"},
        {CJson::Object{{"method", "POST"}, {"path", "full"}, {"status", 500}, {"errorsDocument", false}}, JOB_ERROR,
         L"HTTP 500"},
    };
    for (const Case& c : cases)
    {
        emulator.AddFault(c.fault);
        CDocumentsJob refused{endpoints};
        EXPECT_FALSE(UploadFile(refused, token, L"photo.jpg", L"", path, false, storedEntry)) << c.fault.Serialize();
        EXPECT_EQ(refused.result.code, c.code) << c.fault.Serialize();
        EXPECT_EQ(refused.result.message, c.message) << c.fault.Serialize();
    }
}

TEST_F(UploadRequestTest, AFileHeldOpenForReadingCannotBeOpened)
{
    std::wstring path = files.Write(L"locked.doc", "content");
    // This handle lets others read but not write. The upload's own open must still fail, before
    // any request goes out.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(UploadFile(job, token, L"locked.doc", L"", path, true, storedEntry));
    CloseHandle(reader);
    EXPECT_EQ(job.result.code, JOB_ERROR);
    EXPECT_EQ(job.result.message, L"Error opening file");
    EXPECT_EQ(emulator.Log().Size(), 0u);

    EXPECT_FALSE(UploadFile(job, token, L"missing.doc", L"", files.Path(L"missing.doc"), true, storedEntry));
    EXPECT_EQ(job.result.message, L"Error opening file");
}

TEST_F(UploadRequestTest, AFileOver4GBIsRefusedWithAClearText)
{
    std::wstring path = files.Write(L"huge.bin", "");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    // 5LL << 30 is 5368709120 bytes, above the 4294967296 of 4 GB; a 32-bit int could not hold it.
    // Moving the end of the file sets the size without writing data.
    size.QuadPart = (5LL << 30);
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    // The handle shares nothing, so it must be closed first, or the upload would fail to open the
    // file instead of reaching the size check.
    CloseHandle(file);
    EXPECT_FALSE(UploadFile(job, token, L"huge.bin", L"", path, false, storedEntry));
    EXPECT_EQ(job.result.code, JOB_ERROR);
    EXPECT_EQ(job.result.message, L"The file is larger than 4 GB and cannot be uploaded");
    EXPECT_EQ(emulator.Log().Size(), 0u);
}
