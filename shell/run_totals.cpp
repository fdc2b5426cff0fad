#include "shell/run_totals.h"

#include "util/text.h"

#include <shlwapi.h>

namespace
{
// A rate is known once this much of the run has passed.
constexpr ULONGLONG RATE_AFTER_MS = 2000;

std::wstring ByteSize(long long bytes)
{
    wchar_t text[32] = {};
    StrFormatByteSizeW(bytes, text, static_cast<UINT>(std::size(text)));
    return text;
}

std::wstring TimeLeft(long long seconds)
{
    if (seconds < 60)
        return FormatText(L"about %1 s left", IntToText(static_cast<int>(seconds)));
    if (seconds < 3600)
        return FormatText(L"about %1 min left", IntToText(static_cast<int>((seconds + 30) / 60)));
    return FormatText(L"about %1 h left", IntToText(static_cast<int>((seconds + 1800) / 3600)));
}
} // namespace

std::wstring RunTotalsText(int filesDone, int files, long long bytesDone, long long bytes, long long bytesSent,
                           ULONGLONG elapsedMs)
{
    const std::wstring separator = L" \u00B7 ";
    std::wstring text = FormatText(L"%1 of %2", IntToText(filesDone), IntToText(files)) + separator +
                        FormatText(L"%1 of %2", ByteSize(bytesDone), ByteSize(bytes));
    if (elapsedMs < RATE_AFTER_MS || bytesSent <= 0)
        return text;
    long long rate = bytesSent * 1000 / static_cast<long long>(elapsedMs);
    text += separator + FormatText(L"%1/s", ByteSize(rate));
    if (rate > 0 && bytes > bytesDone)
        text += separator + TimeLeft((bytes - bytesDone) / rate);
    return text;
}
