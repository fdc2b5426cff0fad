#include "shell/handoff.h"
#include "tests/shell/window_fixture.h"
#include "util/scoped.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace
{
class HandoffTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OpenWindow();
        // Batches join a run that stays in its first job.
        // Several: a stopped login of an earlier test may still arrive and take one.
        emulator.AddFault(CJson::Object{{"path", "ClientLogin"}, {"delay", 60}, {"count", 10}});
    }

    // Creates the named block as the companion does and delivers the registered message.
    void HandOff(const std::wstring& text, uint32_t claimedLength, size_t mappingSize = 0)
    {
        size_t size = mappingSize != 0 ? mappingSize : sizeof(CHandoffHeader) + text.size() * sizeof(wchar_t);
        CHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size),
                                           HANDOFF_MAPPING_NAME));
        ASSERT_TRUE(mapping);
        {
            CMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
            auto* bytes = static_cast<BYTE*>(const_cast<void*>(view.Get()));
            CHandoffHeader header = {7, 9, claimedLength};
            memcpy(bytes, &header, sizeof(header));
            memcpy(bytes + sizeof(header), text.data(),
                   std::min(text.size() * sizeof(wchar_t), size - sizeof(header)));
        }
        SendMessageW(window->hwnd, window->handoffMessage, 0, 0);
        // The copy is queued later, from the message loop.
        WaitForAdded();
    }
    void HandOff(const std::wstring& text) { HandOff(text, static_cast<uint32_t>(text.size())); }

    // A folder of that many small documents.
    std::wstring FolderOf(const std::wstring& name, int count)
    {
        for (int i = 0; i < count; ++i)
            files.Write(name + L"\\f" + std::to_wstring(100000 + i) + L".doc", "d");
        return files.Path(name);
    }
    // Dropped, and back at once, while the walk begins.
    void DropAndGoOn(const std::vector<std::wstring>& paths)
    {
        SendMessageW(window->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDropHandle(paths)), 0);
    }
    std::wstring Totals()
    {
        wchar_t text[256] = {};
        SendMessageW(window->details.hwndTotals, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
        return text;
    }
};
} // namespace

TEST(SplitHandoffText, PathsEndAtNulOrAtTheEnd)
{
    struct Case
    {
        std::wstring text;
        std::vector<std::wstring> paths;
    } cases[] = {
        {std::wstring(L"C:\\a\0D:\\b\0", 10), {L"C:\\a", L"D:\\b"}},
        {std::wstring(L"C:\\a\0D:\\b", 9), {L"C:\\a", L"D:\\b"}},
        {std::wstring(L"C:\\a\0\0D:\\b\0", 11), {L"C:\\a", L"", L"D:\\b"}},
        {std::wstring(L"\0", 1), {L""}},
        {std::wstring(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitHandoffText(c.text.data(), c.text.size()), c.paths) << c.text.size();
}

TEST_F(HandoffTest, AFileAndAFolderMakeOneBatch)
{
    std::wstring file = files.Write(L"loose.doc", "l");
    std::wstring folder = files.MakeFolder(L"Stack");
    files.Write(L"Stack\\one.doc", "1");
    files.Write(L"Stack\\two.doc", "2");
    Drop({files.Write(L"first.doc", "f")});
    ASSERT_TRUE(window->run.busy);

    HandOff(file + L'\0' + folder + L'\0' + L'\0');
    EXPECT_EQ(window->tray.lastBalloonText, L"3 file(s) out of 4 queued.\n1 file(s) skipped because or file "
                                            L"type/size restrictions or to avoid duplicate entries");
    EXPECT_EQ(Rows(), 4);
}

TEST_F(HandoffTest, EmptyOrMissingBlocksQueueNothing)
{
    Drop({files.Write(L"first.doc", "f")});
    window->tray.lastBalloonText.clear();
    HandOff(std::wstring(), 0);
    EXPECT_TRUE(window->tray.lastBalloonText.empty()) << window->tray.lastBalloonText;
    EXPECT_EQ(Rows(), 1);

    // The registered message without any block.
    SendMessageW(window->hwnd, window->handoffMessage, 0, 0);
    PumpFor(50);
    EXPECT_TRUE(window->tray.lastBalloonText.empty());
    EXPECT_EQ(Rows(), 1);
}

TEST_F(HandoffTest, ALengthBeyondTheViewIsReadOnlyAsFarAsTheViewGoes)
{
    Drop({files.Write(L"first.doc", "f")});
    // One page holds the header and 2042 code units: a path, then U+0000 to the end.
    size_t units = (4096 - sizeof(CHandoffHeader)) / sizeof(wchar_t);
    for (uint32_t claimed : {static_cast<uint32_t>(units + 1), 0xFFFFFFFFu})
    {
        std::wstring path = files.Write(L"in-view-" + std::to_wstring(claimed) + L".doc", "v");
        std::wstring text = path + L'\0';
        text.resize(units, L'\0');
        HandOff(text, claimed, 4096);
        // Every U+0000 after the path's own stands for an empty path, counted as skipped.
        size_t skipped = units - path.size() - 1;
        EXPECT_EQ(window->tray.lastBalloonText,
                  L"1 file(s) out of " + std::to_wstring(skipped + 1) + L" queued.\n" + std::to_wstring(skipped) +
                      L" file(s) skipped because or file type/size restrictions or to avoid duplicate entries")
            << claimed;
    }
    EXPECT_EQ(Rows(), 3);
}

TEST_F(HandoffTest, AnAddFilesMessageThatTheWindowDidNotPostIsIgnored)
{
    Drop({files.Write(L"first.doc", "f")});
    window->tray.lastBalloonText.clear();
    // Words that look like a copy, and words that are nothing at all.
    std::wstring path = files.Write(L"foreign.doc", "x");
    CHandoffHeader header = {0, 0, static_cast<uint32_t>(path.size())};
    PostMessageW(window->hwnd, WM_APP_ADDFILES, reinterpret_cast<WPARAM>(&header),
                 reinterpret_cast<LPARAM>(path.data()));
    PostMessageW(window->hwnd, WM_APP_ADDFILES, 0, 0);
    PumpFor(50);
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(window->tray.lastBalloonText.empty()) << window->tray.lastBalloonText;

    HandOff(path + L'\0');
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(window->postedHandoffs.empty());
}

TEST_F(HandoffTest, TheWindowAnswersWhileAFolderOfTenThousandFilesIsAdded)
{
    std::wstring folder = FolderOf(L"Large", 10000);
    // Another thread asks the window all along, as paperlift-send and the shell do; the bound
    // is generous, a window that walks on its own thread answers within milliseconds.
    std::atomic<bool> asking{true}, asked{false};
    std::atomic<int> questions{0}, unanswered{0};
    std::thread asker([&] {
        while (asking)
        {
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(window->hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result))
                ++unanswered;
            ++questions;
            Sleep(5);
        }
        asked = true;
    });
    DropAndGoOn({folder});
    std::set<int> rowCounts;
    std::set<std::wstring> addingTexts;
    bool added = PumpEachUntil(
        [&] {
            rowCounts.insert(Rows());
            if (Totals().rfind(L"Adding ", 0) == 0)
                addingTexts.insert(Totals());
            return !window->Adding();
        },
        120000);
    asking = false;
    PumpUntil([&] { return asked.load(); }); // its last question is answered too
    asker.join();
    ASSERT_TRUE(added);
    EXPECT_EQ(unanswered, 0) << questions << " asked";
    // The rows appeared as they were found, and the pane said how many were added.
    EXPECT_GT(std::count_if(rowCounts.begin(), rowCounts.end(), [](int rows) { return rows > 0 && rows < 10000; }), 0);
    EXPECT_FALSE(addingTexts.empty());
    for (const std::wstring& text : addingTexts)
        EXPECT_TRUE(text.size() > 16 && text.compare(text.size() - 9, 9, L" files...") == 0) << text;
    EXPECT_TRUE(std::any_of(addingTexts.begin(), addingTexts.end(),
                            [](const std::wstring& text) { return text.find(L',') != std::wstring::npos; }))
        << "a slice adds 4,000 files at most, and thousands are grouped";
    // Every file once, in the order found, and the batch summed up and started at its end.
    ASSERT_EQ(Rows(), 10000);
    std::set<std::wstring> paths;
    for (size_t i = 0; i < window->queue.items.size(); ++i)
    {
        EXPECT_EQ(window->queue.items[i]->queueNumber, i + 1);
        paths.insert(window->queue.items[i]->path);
    }
    EXPECT_EQ(paths.size(), 10000u);
    EXPECT_EQ(window->tray.lastBalloonText, L"10000 file(s) queued for upload");
    EXPECT_TRUE(window->run.busy);
    EXPECT_EQ(Totals().find(L"Adding"), std::wstring::npos) << Totals();
}

TEST_F(HandoffTest, BatchesThatComeWhileAFolderIsWalkedFollowItInTurn)
{
    std::wstring folder = FolderOf(L"Walked", 2000);
    std::wstring later = files.Write(L"later.doc", "l");
    std::wstring again = files.Path(L"Walked\\f100007.doc");
    DropAndGoOn({folder});
    // Handed over while the folder is walked: answered at once, queued behind it, and a
    // file of the folder is a duplicate there too.
    HandOff(later + L'\0' + again + L'\0');
    ASSERT_EQ(Rows(), 2001);
    EXPECT_EQ(window->queue.items.back()->path, later);
    EXPECT_EQ(window->queue.items.back()->queueNumber, 2001u);
    EXPECT_EQ(window->tray.lastBalloonText, L"1 file(s) out of 2 queued.\n1 file(s) skipped because or file "
                                            L"type/size restrictions or to avoid duplicate entries");
}

TEST_F(HandoffTest, ClearListOrExitWhileAFolderIsAddedDropsWhatIsNotInTheListYet)
{
    // More than one slice adds: some of the files are not in the list after the first.
    std::wstring folder = FolderOf(L"Large", 5000);
    DropAndGoOn({folder});
    ASSERT_TRUE(PumpEachUntil([&] { return Rows() > 0; }));
    ASSERT_FALSE(window->run.busy) << "a batch starts its run once all of it is in the list";
    Command(ID_CLEAR_LIST);
    WaitForAdded();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(window->queue.items.empty());
    EXPECT_TRUE(window->tray.lastBalloonText.empty()) << window->tray.lastBalloonText;
    Drop({files.Write(L"after.doc", "a")});
    EXPECT_EQ(RowSummaries(), std::vector<std::wstring>({L"1 after.doc "}));

    // Exit while the folder is walked again: the walk ends with the window.
    Command(ID_UPLOAD); // stop the run that after.doc started
    DropAndGoOn({folder});
    ASSERT_TRUE(PumpEachUntil([&] { return Rows() > 1; }));
    DestroyWindow(window->hwnd);
    EXPECT_FALSE(window->walk.Busy());
}
