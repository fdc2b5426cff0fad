#include "shell/queue_item.h"

#include "util/paths.h"
#include "util/text.h"

#include <functional>

CQueueItem::CQueueItem(unsigned number, const std::wstring& path, int baseLength, long long size)
    : queueNumber(number), path(path), size(size), baseLength(baseLength),
      nameStart(static_cast<int>(path.size() - FileNameOf(path).size())), pathKey(PathKey(path))
{
}

size_t PathKey(const std::wstring& path)
{
    return std::hash<std::string>()(NoCaseKey(path));
}

std::wstring FormatSizeText(long long size)
{
    long long kilobytes = size / 1024;
    // The division rounds down, so any remainder adds one: 1 byte gives "1 K", 2,048 bytes stay "2
    // K".
    if (kilobytes * 1024 < size)
        ++kilobytes;
    return Int64ToText(kilobytes) + L" K";
}

std::wstring NumberText(const CQueueItem& item)
{
    return item.queueNumber == 0 ? L"*" : StringPrintf(L"%u", item.queueNumber);
}
