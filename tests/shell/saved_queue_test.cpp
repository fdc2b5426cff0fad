#include "tests/shell/window_fixture.h"

#include "shell/saved_queue.h"

#include "util/text.h"

namespace
{
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

using SavedQueueTest = MainWindowTest;
} // namespace

TEST_F(SavedQueueTest, WaitingFilesComeBackAfterARestartWithoutARun)
{
    StoreAccount(EMULATOR_ACCOUNT, L"wrong");
    OpenWindow();
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b"), files.Write(L"c.doc", "c")});
    ASSERT_TRUE(WaitForRunEnd());
    std::vector<std::wstring> before = RowSummaries();
    EXPECT_EQ(before, std::vector<std::wstring>(
                          {L"1 a.doc Authorizing - BadAuthentication", L"2 b.doc ", L"3 c.doc "}));
    CloseWindow();
    EXPECT_TRUE(Exists(QueueFile()));

    emulator.ClearLog();
    OpenWindow();
    EXPECT_EQ(RowSummaries(), before);
    EXPECT_EQ(RowImage(0), 3);
    EXPECT_EQ(Cell(1, 3), L"1 K");
    PumpFor(300);
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(emulator.Log().Size(), 0u) << "a restored list started a run";
    EXPECT_EQ(ButtonText(ID_UPLOAD), L"Upload");
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));

    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    OpenWindow();
    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded",
                                                         L"* c.doc Uploaded"}));
    EXPECT_FALSE(Exists(QueueFile())) << "nothing is left to keep";
}

TEST_F(SavedQueueTest, AFileDroppedAfterARestartGoesBehindTheRestoredOnes)
{
    StoreAccount(EMULATOR_ACCOUNT, L"wrong");
    OpenWindow();
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRunEnd());
    CloseWindow();

    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    OpenWindow();
    Drop({files.Write(L"new.doc", "n")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded",
                                                         L"* new.doc Uploaded"}));
}

TEST_F(SavedQueueTest, AWaitingRecordWithoutAUsableNumberIsQueuedBehindTheOthers)
{
    std::string records;
    struct
    {
        const char* name;
        int status;
        const char* number;
    } saved[] = {{"zero.doc", ITEM_PENDING, "0"},
                 {"first.doc", ITEM_PENDING, "1"},
                 {"huge.doc", ITEM_STOPPED, "4294967297"},
                 {"failed.doc", ITEM_FAILED, "0"},
                 {"second.doc", ITEM_PENDING, "2"}};
    for (const auto& entry : saved)
    {
        std::string path;
        for (char c : ToUtf8(files.Write(ToWide(entry.name, -1, CP_UTF8), "x")))
            path += c == '\\' ? std::string("\\\\") : std::string(1, c);
        records += std::string(records.empty() ? "" : ",") + "{\"path\": \"" + path +
                   "\", \"baseLength\": 0, \"size\": 1, \"status\": " +
                   std::to_string(entry.status) + ", \"number\": " + entry.number + ", \"statusText\": \"\"}";
    }
    WriteBytes(QueueFile(), "{\"format\": 1, \"items\": [" + records + "]}");
    OpenWindow();
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* failed.doc ", L"1 first.doc ", L"2 second.doc ",
                                                         L"3 zero.doc ", L"4 huge.doc "}));
}

TEST_F(SavedQueueTest, UploadedFilesAreDroppedAndTheOthersKeepTheirStatusAndOrder)
{
    CUploadQueue queue;
    struct
    {
        const wchar_t* name;
        int status;
        unsigned number;
        const wchar_t* text;
    } saved[] = {{L"done.doc", ITEM_DONE, 0, L"Uploaded"},
                 {L"pending.doc", ITEM_PENDING, 5, L""},
                 {L"failed.doc", ITEM_FAILED, 0, L"3) Checking for file copy - Service busy"},
                 {L"running.doc", ITEM_UPLOADING, 2, L"Uploading: 40%"},
                 {L"stopped.doc", ITEM_STOPPED, 1, L"Stopped"}};
    for (const auto& entry : saved)
    {
        auto item = std::make_unique<CQueueItem>(entry.number, files.Write(entry.name, "x"), 0, 1);
        item->status = entry.status;
        item->statusText = entry.text;
        queue.items.push_back(std::move(item));
    }
    CQueueWriter().Save(queue); // written by the time the writer is gone

    OpenWindow();
    EXPECT_EQ(RowSummaries(),
              std::vector<std::wstring>({L"* failed.doc 3) Checking for file copy - Service busy",
                                         L"1 stopped.doc Stopped", L"2 running.doc ", L"3 pending.doc "}));
    EXPECT_EQ(RowImage(1), 5);
    EXPECT_EQ(RowImage(2), I_IMAGENONE);
    // Nothing is current while idle: the first waiting file can be removed like the others.
    EXPECT_EQ(window->run.currentIndex, -1);
    SelectRows({1});
    Command(ID_REMOVE_FROM_LIST);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* failed.doc 3) Checking for file copy - Service busy",
                                                         L"1 running.doc ", L"2 pending.doc "}));
}

TEST_F(SavedQueueTest, AnUnreadableOrNewerFileIsSetAside)
{
    // In turn: JSON cut short, a format number other than 1, a path that is not a string, and
    // bytes that are not JSON. The explicit length of 4 keeps the two zero bytes, which would
    // otherwise end the string.
    const std::string damaged[] = {
        "{\"format\": 1, \"items\": [{\"path\": \"C:\\\\a.doc\"",
        "{\"format\": 2, \"items\": []}",
        "{\"format\": 1, \"items\": [{\"path\": 7, \"baseLength\": 0, \"size\": 1, \"status\": 0, \"number\": 1, "
        "\"statusText\": \"\"}]}",
        std::string("\xff\xfe\0\0", 4),
    };
    for (const std::string& bytes : damaged)
    {
        SCOPED_TRACE(bytes);
        // The window is closed first because the replaced file is read when a window opens.
        CloseWindow();
        WriteBytes(QueueFile(), bytes);
        OpenWindow();
        EXPECT_EQ(Rows(), 0);
        EXPECT_NE(window->tray.lastBalloonText.find(L"could not be read"), std::wstring::npos)
            << window->tray.lastBalloonText;
        EXPECT_EQ(window->tray.lastBalloonIcon, static_cast<DWORD>(NIIF_WARNING));
        EXPECT_FALSE(Exists(QueueFile()));
        // The bytes must survive unchanged. All cases use this one name, so each later one has to
        // replace the copy left by the one before.
        EXPECT_EQ(ReadBytes(localAppData + L"\\Paperlift\\queue.unreadable.json"), bytes);
    }
}

TEST_F(SavedQueueTest, AnUploadedFileLeavesTheSavedFileWhileTheRunGoesOn)
{
    OpenWindow();
    // The first upload passes at once; the second is held while the saved file is read.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 0}});
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 5}});
    Drop({files.Write(L"first.doc", "a"), files.Write(L"second.doc", "b")});
    ASSERT_TRUE(PumpUntil([&] { return window->queue.items[0]->status == ITEM_DONE; }));
    EXPECT_TRUE(PumpUntil([&] { return ReadBytes(QueueFile()).find("first.doc") == std::string::npos; }, 4000));
    EXPECT_TRUE(window->run.busy) << "the second upload was to be held meanwhile";
    EXPECT_NE(ReadBytes(QueueFile()).find("second.doc"), std::string::npos);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_FALSE(Exists(QueueFile())) << "nothing is left to keep";
}
