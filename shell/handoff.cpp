/*
 * Takes over file paths that another process left in a named mapping. OnHandoff copies the block
 * while the registered message is handled and posts the copy's addresses to the window; OnAddFiles
 * later matches them against postedHandoffs, splits the text and queues the paths.
 */
#include "shell/handoff.h"

#include "shell/main_window.h"
#include "util/scoped.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// How many bytes from the view's start can be read: the committed region it begins.
size_t ReadableBytes(const void* view)
{
    MEMORY_BASIC_INFORMATION region = {};
    // VirtualQuery rounds the address down to its page, so the offset of the view within the
    // region is taken off again.
    if (VirtualQuery(view, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT)
        return 0;
    return region.RegionSize - (static_cast<const BYTE*>(view) - static_cast<const BYTE*>(region.BaseAddress));
}
} // namespace

void OnHandoff(CMainWindow& window)
{
    CHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, HANDOFF_MAPPING_NAME));
    if (!mapping)
        return;
    CMapView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!view)
        return;
    size_t readable = ReadableBytes(view.Get());
    if (readable < sizeof(CHandoffHeader))
        return;

    auto copy = std::make_unique<CHandoffCopy>();
    memcpy(&copy->header, view.Get(), sizeof(CHandoffHeader));
    // The companion's word is not trusted beyond what the view holds.
    size_t available = (readable - sizeof(CHandoffHeader)) / sizeof(wchar_t);
    // With 100 bytes readable behind the header, a claimed length of 1000 code units becomes 50.
    copy->header.textLength = static_cast<uint32_t>(std::min<size_t>(copy->header.textLength, available));
    copy->text = std::make_unique<wchar_t[]>(copy->header.textLength);
    memcpy(copy->text.get(), static_cast<const BYTE*>(view.Get()) + sizeof(CHandoffHeader),
           copy->header.textLength * sizeof(wchar_t));
    // The posted message is fetched after this handler has returned, so keeping the copy after the
    // post is early enough; when the post fails, the copy is freed here.
    if (PostMessageW(window.hwnd, WM_APP_ADDFILES, reinterpret_cast<WPARAM>(&copy->header),
                     reinterpret_cast<LPARAM>(copy->text.get())))
        window.postedHandoffs.push_back(std::move(copy));
}

void OnAddFiles(CMainWindow& window, WPARAM wParam, LPARAM lParam)
{
    auto& posted = window.postedHandoffs;
    auto found = std::find_if(posted.begin(), posted.end(), [&](const std::unique_ptr<CHandoffCopy>& copy) {
        // The words are compared as plain numbers and not followed as pointers before they match a
        // kept copy.
        return reinterpret_cast<WPARAM>(&copy->header) == wParam && reinterpret_cast<LPARAM>(copy->text.get()) == lParam;
    });
    if (found == posted.end())
        return;
    // Taken out of the list before use, so a repeated message with the same words finds nothing.
    std::unique_ptr<CHandoffCopy> copy = std::move(*found);
    posted.erase(found);
    std::vector<std::wstring> paths = SplitHandoffText(copy->text.get(), copy->header.textLength);
    copy.reset();
    if (!paths.empty())
        window.AddFiles(paths);
}
