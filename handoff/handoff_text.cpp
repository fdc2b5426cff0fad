#include "handoff/handoff_text.h"

#include <algorithm>

std::vector<std::wstring> SplitHandoffText(const wchar_t* text, size_t length)
{
    std::vector<std::wstring> paths;
    size_t position = 0;
    while (position < length)
    {
        const wchar_t* start = text + position;
        size_t end = std::find(start, text + length, L'\0') - text;
        paths.emplace_back(start, end - position);
        position = end + 1;
    }
    return paths;
}
