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

    auto header = std::make_unique<CHandoffHeader>();
    memcpy(header.get(), view.Get(), sizeof(CHandoffHeader));
    // The companion's word is not trusted beyond what the view holds.
    size_t available = (readable - sizeof(CHandoffHeader)) / sizeof(wchar_t);
    header->textLength = static_cast<uint32_t>(std::min<size_t>(header->textLength, available));
    auto text = std::make_unique<wchar_t[]>(header->textLength);
    memcpy(text.get(), static_cast<const BYTE*>(view.Get()) + sizeof(CHandoffHeader),
           header->textLength * sizeof(wchar_t));
    if (PostMessageW(window.hwnd, WM_APP_ADDFILES, reinterpret_cast<WPARAM>(header.get()),
                     reinterpret_cast<LPARAM>(text.get())))
    {
        header.release();
        text.release();
    }
}

void OnAddFiles(CMainWindow& window, CHandoffHeader* header, wchar_t* text)
{
    std::unique_ptr<CHandoffHeader> ownedHeader(header);
    std::unique_ptr<wchar_t[]> ownedText(text);
    std::vector<std::wstring> paths = SplitHandoffText(ownedText.get(), ownedHeader->textLength);
    ownedHeader.reset();
    ownedText.reset();
    if (!paths.empty())
        AddFiles(window, paths);
}
