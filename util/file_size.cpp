/*
 * Opens the file just to ask for its size, and leaves size untouched when either step fails.
 */
#include "util/file_size.h"

#include "util/scoped.h"

bool MeasureFile(const std::wstring& path, long long& size)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER measured;
    if (!file || !GetFileSizeEx(file.Get(), &measured))
        return false;
    size = measured.QuadPart;
    return true;
}
