#include "shell/queue_item.h"

#include "util/paths.h"
#include "util/text.h"

#include <cwchar>

CQueueItem::CQueueItem(unsigned number, const std::wstring& path, int baseLength, long long size)
    : queueNumber(number), path(path), size(size), baseLength(baseLength),
      nameStart(static_cast<int>(path.size() - FileNameOf(path).size()))
{
    if (size != -1)
        sizeText = FormatSizeText(size);
}

std::wstring FormatSizeText(long long size)
{
    long long kilobytes = size / 1024;
    if (kilobytes * 1024 < size)
        ++kilobytes;
    return Int64ToText(kilobytes) + L" K";
}

const wchar_t* GetNumberText(CQueueItem& item)
{
    if (!item.numberTextValid)
    {
        std::wstring text = item.queueNumber == 0 ? L"*" : StringPrintf(L"%u", item.queueNumber);
        wcsncpy(item.numberText, text.c_str(), 20);
        item.numberTextValid = true;
    }
    return item.numberText;
}
