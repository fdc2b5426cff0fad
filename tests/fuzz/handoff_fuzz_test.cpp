// The receiving side of the hand-off on blocks of every size and claim: whatever textLength
// says, the copy that travels in WM_APP_ADDFILES stays inside what the view holds.
#include "shell/handoff.h"
#include "shell/main_window.h"
#include "tests/fuzz/fuzz_driver.h"
#include "util/scoped.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The companion's side of a hand-off: its mapping and its view, both open while the
// message is handled.
struct CBlock
{
    CHandle mapping;
    CMapView view;
    size_t size = 0;     // of the mapping
    size_t readable = 0; // what a view of it can read
    CHandoffHeader header = {};
};

size_t PageSize()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    return system.dwPageSize;
}

// What a reader's view of the mapping can read from its start, in the platform's own
// words: its committed pages. Wine, unlike Windows, does not show pages committed through
// one view of a reserved mapping as committed in a view mapped later.
size_t CommittedBytes(HANDLE mapping)
{
    CMapView view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    const BYTE* start = static_cast<const BYTE*>(view.Get());
    size_t committed = 0;
    MEMORY_BASIC_INFORMATION region = {};
    while (VirtualQuery(start + committed, &region, sizeof(region)) != 0 && region.State == MEM_COMMIT &&
           region.AllocationBase == start)
        committed += region.RegionSize;
    return committed;
}

// The receiver only posts to its window: a message-only window of the test's thread stands
// in for the main window, so the posted copy can be taken off the queue and looked at.
class HandoffFuzzTest : public testing::Test
{
protected:
    void SetUp() override
    {
        window.hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window.hwnd, nullptr);
    }
    void TearDown() override { DestroyWindow(window.hwnd); }

    // Creates the named block as a companion would: a mapping of any size whose pages are all
    // committed, or only reserved with the first few (perhaps none) committed; then fills it
    // with a header and paths.
    void CreateBlock(CFuzzRandom& random, CBlock& block)
    {
        size_t page = PageSize();
        switch (random.Below(4))
        {
        case 0:
            block.size = 1 + random.Below(sizeof(CHandoffHeader) + 2);
            break;
        case 1:
            block.size = page * (1 + random.Below(3));
            break;
        default:
            block.size = 1 + random.Skewed(3 * page);
            break;
        }
        size_t pages = (block.size + page - 1) / page;
        bool reserved = random.OneIn(4);
        block.mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                               PAGE_READWRITE | (reserved ? SEC_RESERVE : 0), 0,
                                               static_cast<DWORD>(block.size), HANDOFF_MAPPING_NAME));
        ASSERT_TRUE(block.mapping);
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another process holds the block";
        block.view.Reset(MapViewOfFile(block.mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(block.view);
        auto* bytes = static_cast<BYTE*>(const_cast<void*>(block.view.Get()));
        size_t committed = (reserved ? random.Below(pages + 1) : pages) * page;
        if (reserved && committed != 0)
        {
            EXPECT_NE(VirtualAlloc(bytes, committed, MEM_COMMIT, PAGE_READWRITE), nullptr);
        }

        // Claims around what the mapping and the view hold, and far beyond.
        size_t inMapping = block.size > sizeof(CHandoffHeader) ? (block.size - sizeof(CHandoffHeader)) / 2 : 0;
        size_t inView = committed > sizeof(CHandoffHeader) ? (committed - sizeof(CHandoffHeader)) / 2 : 0;
        const uint32_t claims[] = {0,
                                   static_cast<uint32_t>(inMapping),
                                   static_cast<uint32_t>(inMapping + 1),
                                   static_cast<uint32_t>(inView),
                                   static_cast<uint32_t>(inView + 1),
                                   0x7FFFFFFF,
                                   0x80000000,
                                   0xFFFFFFFF,
                                   static_cast<uint32_t>(random.Next())};
        block.header = {static_cast<uint32_t>(random.Next()), static_cast<uint32_t>(random.Next()),
                        claims[random.Below(std::size(claims))]};
        if (committed != 0)
            memcpy(bytes, &block.header, sizeof(block.header));
        for (size_t offset = sizeof(CHandoffHeader); offset + 1 < block.size && offset + 1 < committed; offset += 2)
        {
            wchar_t unit = random.OneIn(8) ? L'\0' : static_cast<wchar_t>(L'A' + random.Below(26));
            memcpy(bytes + offset, &unit, sizeof(unit));
        }

        block.readable = CommittedBytes(block.mapping.Get());
        if (!reserved)
        {
            EXPECT_EQ(block.readable, pages * page);
        }
    }

    CMainWindow window;
};
} // namespace

// The posted header is the block's, with a textLength no larger than claimed and within the
// committed part of the view; the posted text is the view's, and its paths hold no U+0000.
TEST_F(HandoffFuzzTest, CopyStaysWithinTheView)
{
    CFuzzCaseGuard guard("OnHandoff");
    int cases = FuzzCaseCount(3000);
    for (int i = 0; i < cases && !HasFailure(); ++i)
    {
        CFuzzRandom random = CaseRandom("OnHandoff", i);
        CBlock block;
        ASSERT_NO_FATAL_FAILURE(CreateBlock(random, block));
        guard.Begin(i, &block.header, sizeof(block.header));

        OnHandoff(window);

        MSG message = {};
        bool posted = PeekMessageW(&message, window.hwnd, WM_APP_ADDFILES, WM_APP_ADDFILES, PM_REMOVE);
        // A block whose first page is not committed cannot be read at all.
        ASSERT_EQ(posted, block.readable != 0) << guard.Describe();
        if (!posted)
            continue;
        // The window keeps the copy it posted until the message is handled.
        ASSERT_EQ(window.postedHandoffs.size(), 1u) << guard.Describe();
        const CHandoffHeader* header = &window.postedHandoffs[0]->header;
        const wchar_t* text = window.postedHandoffs[0]->text.get();
        ASSERT_EQ(message.wParam, reinterpret_cast<WPARAM>(header)) << guard.Describe();
        ASSERT_EQ(message.lParam, reinterpret_cast<LPARAM>(text)) << guard.Describe();
        EXPECT_EQ(header->headerWord0, block.header.headerWord0) << guard.Describe();
        EXPECT_EQ(header->headerWord1, block.header.headerWord1) << guard.Describe();
        EXPECT_LE(header->textLength, block.header.textLength) << guard.Describe();
        size_t textBytes = header->textLength * sizeof(wchar_t);
        ASSERT_LE(sizeof(CHandoffHeader) + textBytes, block.readable) << guard.Describe();

        EXPECT_EQ(memcmp(text, static_cast<const BYTE*>(block.view.Get()) + sizeof(CHandoffHeader), textBytes), 0)
            << guard.Describe();

        size_t pathUnits = 0;
        for (const std::wstring& path : SplitHandoffText(text, header->textLength))
        {
            EXPECT_EQ(path.find(L'\0'), std::wstring::npos) << guard.Describe();
            pathUnits += path.size();
        }
        EXPECT_LE(pathUnits, header->textLength) << guard.Describe();
        window.postedHandoffs.clear();
    }
}

// A companion may reserve its block and commit pages as it fills them; reading a page that is
// only reserved would fault, so a block with nothing committed is ignored like a missing one.
TEST_F(HandoffFuzzTest, ABlockWithNothingCommittedIsIgnored)
{
    CHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_RESERVE, 0, 65536,
                                       HANDOFF_MAPPING_NAME));
    ASSERT_TRUE(mapping);
    OnHandoff(window);
    MSG message = {};
    EXPECT_FALSE(PeekMessageW(&message, window.hwnd, WM_APP_ADDFILES, WM_APP_ADDFILES, PM_REMOVE));
}
