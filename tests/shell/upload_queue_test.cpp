#include "tests/shell/window_fixture.h"

namespace
{
class UploadQueueTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
    }
    // A run that stays in its first job, so that later batches join it.
    void KeepBusy()
    {
        // Several: a stopped login of an earlier test may still arrive and take one.
        emulator.AddFault(CJson::Object{{"path", "ClientLogin"}, {"delay", 60}, {"count", 10}});
        Drop({files.Write(L"busy\\first.doc", "first")});
        ASSERT_TRUE(window->run.busy);
    }
    std::wstring Balloon() { return window->tray.lastBalloonText; }
    DWORD BalloonIcon() { return window->tray.lastBalloonIcon; }
};
} // namespace

TEST_F(UploadQueueTest, ABatchDroppedWhileIdleClearsTheDoneRowsAndGoesBehindTheOthers)
{
    // a.doc fails for good (all four attempts), b.doc is uploaded, c.doc stopped.
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"status", 500}, {"count", 4}});
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc 3) Internal Server Error", L"* b.doc Uploaded"}));
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full$"}, {"delay", 60}});
    Drop({files.Write(L"c.doc", "c")});
    ASSERT_TRUE(WaitForRequest("POST /feeds"));
    Command(ID_UPLOAD);
    std::vector<std::wstring> kept = {L"* a.doc 3) Internal Server Error", L"1 c.doc Stopped"};
    EXPECT_EQ(RowSummaries(), kept) << "the uploaded file left when c.doc was dropped";

    // Refused by type: nothing joins, and nothing that waits or failed leaves.
    Drop({files.Write(L"photo.jpg", "jpeg")});
    EXPECT_EQ(RowSummaries(), kept);
    EXPECT_EQ(Balloon(), L"No files were queued\n1 file(s) skipped because of file type/size restrictions or to avoid "
                         L"duplicate entries");
    EXPECT_EQ(BalloonIcon(), static_cast<DWORD>(NIIF_WARNING));

    Drop({files.MakeFolder(L"empty")});
    EXPECT_EQ(Balloon(), L"No files were queued\n0 file(s) skipped because of file type/size restrictions or to avoid "
                         L"duplicate entries");
    EXPECT_EQ(RowSummaries(), kept);

    // A new file goes behind the stopped one, which uploads first.
    emulator.ClearFaults();
    Drop({files.Write(L"d.doc", "d")});
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({kept[0], L"* c.doc Uploaded", L"* d.doc Uploaded"}));
}

TEST_F(UploadQueueTest, APathAlreadyQueuedInThisOrAnEarlierBatchIsADuplicate)
{
    KeepBusy();
    std::wstring first = files.Path(L"busy\\first.doc");
    std::wstring other = files.Write(L"other.doc", "other");
    Drop({other, other, first});
    // Of the three paths the second is a repeat within the batch and the third is already in the
    // queue, which leaves one.
    EXPECT_EQ(Balloon(), L"1 file(s) out of 3 queued.\n2 file(s) skipped because or file type/size restrictions or to "
                         L"avoid duplicate entries");
    EXPECT_EQ(BalloonIcon(), static_cast<DWORD>(NIIF_WARNING));
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 first.doc ", L"2 other.doc "}));

    // The same path in another letter case is the same file.
    std::wstring upper = other;
    CharUpperW(upper.data());
    Drop({upper});
    EXPECT_EQ(Rows(), 2);

    // A folder and a file inside it, as a search-results view drops them.
    std::wstring folder = files.MakeFolder(L"Found");
    std::wstring inside = files.Write(L"Found\\inside.doc", "i");
    Drop({folder, inside});
    // The folder is expanded first and yields inside.doc, so the same file dropped on its own is
    // the duplicate. The total counts files, not dropped paths: one from the folder and one loose.
    EXPECT_EQ(Balloon(), L"1 file(s) out of 2 queued.\n1 file(s) skipped because or file type/size restrictions or to "
                         L"avoid duplicate entries");
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 first.doc ", L"2 other.doc ", L"3 inside.doc "}));
}

TEST_F(UploadQueueTest, WithoutPremiumOnlyConvertibleTypesAndSizesAreQueued)
{
    KeepBusy();
    // The limit for this type is inclusive: 512000 bytes pass and one more does not.
    std::wstring limit = files.Write(L"limit.txt", std::string(512000, 'x'));
    std::wstring over = files.Write(L"over.txt", std::string(512001, 'x'));
    std::wstring photo = files.Write(L"photo.jpg", "jpeg");
    // At 3145728 bytes this is far above the text limit and is still accepted, so the limit
    // depends on the type.
    std::wstring pdf = files.Write(L"big.pdf", std::string(3 << 20, 'p'));
    std::wstring locked = files.Write(L"locked.doc", "doc");
    // Sharing for reading only makes any attempt to open the file for writing fail. The handle has
    // to stay open until the drop has been handled.
    HANDLE reader = CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Drop({limit, over, photo, pdf, locked, files.Path(L"missing.doc")});
    CloseHandle(reader);
    // Skipped are over.txt for its size, photo.jpg for its type and missing.doc because it does
    // not exist.
    EXPECT_EQ(Balloon(), L"3 file(s) out of 6 queued.\n3 file(s) skipped because or file type/size restrictions or to "
                         L"avoid duplicate entries");
    ASSERT_EQ(Rows(), 4);
    EXPECT_EQ(Cell(1, 2), L"limit.txt");
    EXPECT_EQ(Cell(1, 3), L"500 K");
    EXPECT_EQ(Cell(2, 2), L"big.pdf");
    EXPECT_EQ(Cell(2, 3), L"3072 K");
    EXPECT_EQ(Cell(3, 2), L"locked.doc");
    EXPECT_EQ(Cell(3, 3), L""); // could not be measured: no size, no limit
}

TEST_F(UploadQueueTest, WithPremiumEveryFileIsQueued)
{
    StoreAccount(EMULATOR_ACCOUNT, EMULATOR_PASSWORD, 1);
    // SetUp opened the window with the earlier account, so it is opened again after the change.
    OpenWindow();
    KeepBusy();
    Drop({files.Write(L"over.txt", std::string(512001, 'x')), files.Write(L"photo.jpg", "jpeg"),
          files.Write(L"noext", "")});
    EXPECT_EQ(Balloon(), L"3 file(s) queued for upload");
    EXPECT_EQ(BalloonIcon(), static_cast<DWORD>(NIIF_INFO));
    // The file from KeepBusy plus the three dropped ones, including an empty file without
    // extension.
    EXPECT_EQ(Rows(), 4);
}

TEST_F(UploadQueueTest, SizeColumnInKilobytesRoundedUp)
{
    EXPECT_EQ(FormatSizeText(0), L"0 K");
    EXPECT_EQ(FormatSizeText(1), L"1 K");
    EXPECT_EQ(FormatSizeText(1023), L"1 K");
    EXPECT_EQ(FormatSizeText(1024), L"1 K");
    EXPECT_EQ(FormatSizeText(1025), L"2 K");
    EXPECT_EQ(FormatSizeText(2049), L"3 K");
    EXPECT_EQ(FormatSizeText(1048576), L"1024 K");
    // 5000000000 / 1024 is 4882812.5, rounded up. The value does not fit into 32 bits, so the
    // calculation has to be done in 64.
    EXPECT_EQ(FormatSizeText(5000000000LL), L"4882813 K");
}

TEST_F(UploadQueueTest, ADroppedFolderStartsTheRemotePathsAtItsOwnName)
{
    KeepBusy();
    std::wstring folder = files.MakeFolder(L"Photos\\2010");
    files.Write(L"Photos\\2010\\x\\b.doc", "b");
    files.Write(L"Photos\\2010\\a.doc", "a");
    std::wstring loose = files.Write(L"Photos\\c.doc", "c");
    Drop({folder, loose});
    EXPECT_EQ(Balloon(), L"3 file(s) queued for upload");
    int baseLength = static_cast<int>(files.Path(L"Photos").size()) + 1;
    ASSERT_EQ(window->queue.items.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(window->queue.items[i]->baseLength, baseLength) << i;
}

TEST_F(UploadQueueTest, APathOutsideTheFirstPathsFolderIsPlacedAsIfDroppedAlone)
{
    std::wstring first = files.Write(L"t\\ab\\a.doc", "a");
    std::wstring elsewhere = files.Write(L"t\\other\\b.doc", "b");
    std::wstring folder = files.MakeFolder(L"u\\Album");
    files.Write(L"u\\Album\\c.doc", "c");
    std::wstring sibling = files.Write(L"t\\ab\\in\\d.doc", "d");
    Drop({first, elsewhere, folder, sibling});
    ASSERT_EQ(window->queue.items.size(), 4u);
    EXPECT_EQ(window->queue.items[0]->baseLength, static_cast<int>(files.Path(L"t\\ab").size()) + 1);
    EXPECT_EQ(window->queue.items[1]->baseLength, static_cast<int>(files.Path(L"t\\other").size()) + 1);
    EXPECT_EQ(window->queue.items[2]->baseLength, static_cast<int>(files.Path(L"u").size()) + 1);
    EXPECT_EQ(window->queue.items[3]->baseLength, static_cast<int>(files.Path(L"t\\ab").size()) + 1);
    ASSERT_TRUE(WaitForRunEnd());
    CJson state = emulator.State(EMULATOR_ACCOUNT);
    std::vector<std::wstring> folders;
    for (const CJson& stored : state["folders"].AsArray())
        folders.push_back(stored["title"].AsWide());
    EXPECT_EQ(folders, std::vector<std::wstring>({L"Album", L"in"}));
    EXPECT_EQ(state["documents"].Size(), 4u);
}

TEST_F(UploadQueueTest, FilesDroppedDuringARunAreNumberedAfterTheWaitingOnes)
{
    // The third file has a server copy to compare with; its download stalls.
    std::vector<std::wstring> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(files.Write(L"f" + std::to_wstring(i) + L".doc", TestBytes(100, i)));
    emulator.CreateDocument(EMULATOR_ACCOUNT, L"f3.doc", "file", "", "application/msword", "old");
    emulator.AddFault(CJson::Object{{"path", "/download/"}, {"delay", 60}});
    Drop(five);
    ASSERT_TRUE(
        PumpUntil([&] { return window->queue.items[2]->status == ITEM_UPLOADING && Cell(1, 4) == L"Uploaded"; }));

    Drop({files.Write(L"g1.doc", "g1"), files.Write(L"g2.doc", "g2")});
    EXPECT_EQ(RowSummaries(),
              std::vector<std::wstring>({L"* f1.doc Uploaded", L"* f2.doc Uploaded", L"1 f3.doc " + Cell(2, 4),
                                         L"2 f4.doc ", L"3 f5.doc ", L"4 g1.doc ", L"5 g2.doc "}));
    EXPECT_EQ(RowImage(0), 1);
    EXPECT_EQ(RowImage(2), 0);
    EXPECT_EQ(RowImage(3), I_IMAGENONE);
}

TEST_F(UploadQueueTest, AMissingPasswordOpensTheSettingsAfterTheSummary)
{
    StoreAccount(EMULATOR_ACCOUNT, L"");
    OpenWindow();
    std::wstring balloonWhenAsked;
    CDialogAnswer cancel(L"Settings", [&](HWND dialog) {
        balloonWhenAsked = window->tray.lastBalloonText;
        PressButton(dialog, IDCANCEL);
    });
    Drop({files.Write(L"a.doc", "a"), files.Write(L"b.doc", "b")});
    ASSERT_TRUE(cancel.Answered());
    EXPECT_EQ(balloonWhenAsked, L"2 file(s) queued for upload");
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 a.doc ", L"2 b.doc "}));
    // The files wait for Upload, which starts them once the account is complete.
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    // Nothing asked the service (a stopped request of an earlier test may still come in).
    CJson log = emulator.Log(); // held: the loop reads into it
    for (const CJson& request : log.AsArray())
        EXPECT_EQ(request["path"].AsString().find("ClientLogin"), std::string::npos) << log.Serialize();

    CDialogAnswer confirm(L"Settings", [](HWND dialog) {
        SetDlgItemTextW(dialog, IDC_PASSWORD, EMULATOR_PASSWORD);
        PressButton(dialog, IDOK);
    });
    Command(ID_SETTINGS);
    ASSERT_TRUE(confirm.Answered());
    EXPECT_FALSE(window->run.busy);
    EXPECT_TRUE(ButtonEnabled(ID_UPLOAD));
    Command(ID_UPLOAD);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"* a.doc Uploaded", L"* b.doc Uploaded"}))
        << emulator.Log().Serialize();
}

TEST_F(UploadQueueTest, ADriveAccountTakesAnyFileAndWithoutASignInOpensTheSettings)
{
    // The documents account is complete and without premium; the Drive service is chosen.
    StoreDriveAccount();
    GetSettings().driveRefreshToken.clear();
    OpenWindow();
    emulator.ClearLog();
    CDialogAnswer cancel(L"Settings", [](HWND dialog) { PressButton(dialog, IDCANCEL); });
    Drop({files.Write(L"photo.jpg", "jpeg"), files.Write(L"archive.zip", "zip")});
    ASSERT_TRUE(cancel.Answered());
    EXPECT_EQ(window->tray.lastBalloonText, L"2 file(s) queued for upload");
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 photo.jpg ", L"2 archive.zip "}));
    EXPECT_FALSE(window->run.busy);
    EXPECT_EQ(emulator.Log().Size(), 0u);
}
