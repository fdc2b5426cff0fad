#include "shell/handoff.h"
#include "tests/faults/fault_fixture.h"
#include "util/scoped.h"
#include "util/text.h"

#include <cstring>

namespace
{
// Holds the first job in its login, so that files can change after being queued.
void HoldTheLogin(CEmulator& emulator, double seconds)
{
    emulator.AddFault(CJson::Object{{"path", "ClientLogin"}, {"delay", seconds}});
}
} // namespace

TEST_F(FaultTest, FilesThatChangeBetweenQueueingAndUpload)
{
    std::wstring deleted = files.Write(L"deleted.doc", "will go");
    std::wstring grown = files.Write(L"grown.doc", "short");
    std::wstring shrunk = files.Write(L"shrunk.doc", std::string(50000, 's'));
    std::wstring locked = files.Write(L"locked.doc", "locked");
    HoldTheLogin(emulator, 1);
    Drop({deleted, grown, shrunk, locked});
    DeleteFileW(deleted.c_str());
    files.Write(L"grown.doc", std::string(70000, 'g'));
    files.Write(L"shrunk.doc", "s");
    HANDLE reader = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(WaitForRunEnd(120000));
    CloseHandle(reader);

    // A file that is gone or held cannot succeed: a job that finds it so fails at once,
    // without retries, and asks nothing of the service (the first went while its job ran).
    EXPECT_EQ(StatusOf(L"deleted.doc"), L"1) Error opening file");
    EXPECT_EQ(StatusOf(L"grown.doc"), L"Uploaded");
    EXPECT_EQ(StatusOf(L"shrunk.doc"), L"Uploaded");
    EXPECT_EQ(StatusOf(L"locked.doc"), L"Error opening file");
    EXPECT_EQ(window->tray.lastBalloonText, L"Upload completed. Some of the files could not be uploaded\n2 uploaded, 0 already there, 2 failed");
    ExpectReportedSuccessesAreStored();
    EXPECT_EQ(StoredDocument(L"grown.doc")["size"].AsInt(), 70000);
}

TEST_F(FaultTest, AFileThatCannotBeReadCostsNoFolderAndNoAttempt)
{
    // The file is gone before its job starts: no folder is made for it, and its status shows
    // no retry.
    std::wstring gone = files.Write(L"Gone\\x.doc", "x");
    HoldTheLogin(emulator, 1);
    Drop({files.Write(L"first.doc", "f"), files.Path(L"Gone")});
    DeleteFileW(gone.c_str());
    ASSERT_TRUE(WaitForRunEnd(60000));
    EXPECT_EQ(StatusOf(L"x.doc"), L"Error opening file");
    EXPECT_TRUE(emulator.State(EMULATOR_ACCOUNT)["folders"].AsArray().empty());
}

TEST_F(FaultTest, NamesBeyondAscii)
{
    std::wstring root = files.MakeFolder(L"\u00c9t\u00e9");
    // An accented name, a folder and file in Japanese, and a character above U+FFFF, which takes
    // two wchar_t on Windows.
    std::vector<std::wstring> names = {L"r\u00e9sum\u00e9.doc", L"\u65e5\u672c\\\u8a18\u9332.txt",
                                       L"\U0001F600 smile.txt"};
    // The content is the file's own name in UTF-8, so a mix-up of files would show in the hashes.
    for (const std::wstring& name : names)
        files.Write(L"\u00c9t\u00e9\\" + name, ToUtf8(name));
    Run({root});
    EXPECT_EQ(StatusOf(L"r\u00e9sum\u00e9.doc"), L"Uploaded");
    EXPECT_EQ(StatusOf(L"\u8a18\u9332.txt"), L"Uploaded");
    EXPECT_EQ(StatusOf(L"\U0001F600 smile.txt"), L"Uploaded");
    ExpectReportedSuccessesAreStored();
    std::vector<std::wstring> folders;
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    for (const CJson& folder : state["folders"].AsArray())
        folders.push_back(folder["title"].AsWide());
    EXPECT_EQ(folders, std::vector<std::wstring>({L"\u00c9t\u00e9", L"\u65e5\u672c"}));

    // Unconverted uploads are compared by the next run.
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1);
    OpenWindow();
    window->SetButtonState(ID_CONVERT_DOCUMENTS, TBSTATE_ENABLED);
    Run({root});
    // The copy from the first run does not count as a match although it came from the same bytes,
    // so the file goes up under the next number. The third run then finds that copy.
    EXPECT_EQ(StatusOf(L"\u8a18\u9332.txt"), L"Uploaded as \"\u8a18\u9332_1.txt\"");
    Run({root});
    EXPECT_EQ(StatusOf(L"\u8a18\u9332.txt"), L"File matches \"\u8a18\u9332_1.txt\"");
    ExpectReportedSuccessesAreStored();
}

TEST_F(FaultTest, AFileOver4GBFailsWithAClearText)
{
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1);
    OpenWindow();
    std::wstring path = files.Write(L"huge.bin", "");
    {
        // The handle shares nothing, so it must be closed by the end of this block, before the job
        // opens the file.
        CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        LARGE_INTEGER size;
        // 5 GB, set by moving the end of the file without writing data. The list shows it in K: 5
        // * 1024 * 1024 = 5242880.
        size.QuadPart = 5LL << 30;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get()));
    }
    Run({path});
    EXPECT_EQ(StatusOf(L"huge.bin"), L"3) Uploading - The file is larger than 4 GB and cannot be uploaded");
    EXPECT_EQ(Cell(0, 3), L"5242880 K");
    EXPECT_TRUE(emulator.State(EMULATOR_ACCOUNT)["documents"].AsArray().empty());
}

TEST_F(FaultTest, HandOffBlocksOfEveryShape)
{
    // Plays the sender: fills the named block with a header and the text, then sends the message.
    // The claimed length in characters is passed separately, so that it need not agree with the
    // text.
    auto handOff = [&](const std::wstring& text, uint32_t claimed) {
        // The block exists as long as a handle to it is open, so this one must outlive the
        // SendMessage, which returns after the window has handled it.
        CHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, HANDOFF_MAPPING_NAME));
        {
            CMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
            auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.Get()));
            CHandoffHeader header = {0, 0, claimed};
            memcpy(bytes, &header, sizeof(header));
            // Two bytes for each wchar_t, cut off where the 4096 bytes of the block end.
            memcpy(bytes + sizeof(header), text.data(), std::min<size_t>(text.size() * 2, 4096 - sizeof(header)));
        }
        SendMessageW(window->hwnd, window->handoffMessage, 0, 0);
        PumpFor(0);
    };
    // Long enough for the first job to be still busy while the 3000 messages are sent.
    HoldTheLogin(emulator, 60);
    Drop({files.Write(L"first.doc", "f")});

    // A last path without its U+0000.
    std::wstring last = files.Write(L"last.doc", "l");
    handOff(last, static_cast<uint32_t>(last.size()));
    PumpFor(20);
    EXPECT_EQ(window->tray.lastBalloonText, L"1 file(s) queued for upload");

    // Thousands of hand-offs in a row while the run goes on: each is handled, none is lost.
    std::wstring again = files.Write(L"again.doc", "a");
    for (int i = 0; i < 3000; ++i)
        handOff(again + L'\0', static_cast<uint32_t>(again.size() + 1));
    PumpFor(100);
    EXPECT_EQ(Rows(), 3); // the first of them queued it; the others were duplicates
    EXPECT_EQ(window->tray.lastBalloonText, L"No files were queued\n1 file(s) skipped because of file type/size "
                                            L"restrictions or to avoid duplicate entries");
    Command(ID_UPLOAD); // Stop the held job, then upload the three
    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd(120000));
    // No row carries a count in front: being stopped by the user is not a failed try.
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* first.doc Uploaded", L"* last.doc Uploaded",
                                                         L"* again.doc Uploaded"}));
}
