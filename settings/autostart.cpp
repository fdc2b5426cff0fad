/*
 * Keeps the program's start-up entry as one value, named after the product title, in the user's
 * Run key: a check reads it back, and a setter writes the quoted command line or deletes the
 * value.
 */
#include "settings/autostart.h"

#include "resources/resource.h"
#include "settings/registry.h"

#include <windows.h>
#include <vector>

namespace
{
// Empty when the path cannot be had.
std::wstring RunningProgramPath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        // A cut-off path makes the call return the full buffer size, so only a smaller length is a
        // whole path; the buffer grows from 260 to 520, then 1040 units.
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2); // cut off: try a larger buffer
    }
}
} // namespace

bool IsAutostartEnabled()
{
    CRegKey key = OpenUserKeyForReading(RUN_KEY);
    if (!key)
        return false;
    std::wstring command;
    return ReadRegString(key.Get(), PRODUCT_TITLE, command) && !command.empty();
}

bool SetAutostart(const std::wstring& programPath, bool on)
{
    CRegKey key = OpenUserKeyForWriting(RUN_KEY);
    if (!key)
        return false;
    if (!on)
        return RegDeleteValueW(key.Get(), PRODUCT_TITLE) == ERROR_SUCCESS;

    std::wstring program = programPath.empty() ? RunningProgramPath() : programPath;
    if (program.empty())
        return false;
    // The quotation marks keep a path with blanks whole.
    return WriteRegString(key.Get(), PRODUCT_TITLE, L"\"" + program + L"\" " + AUTORUN_SWITCH);
}
