#include "shell/handoff.h"
#include "tests/shell/window_fixture.h"
#include "util/scoped.h"

#include <cstring>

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
