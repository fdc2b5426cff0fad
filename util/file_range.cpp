/*
 * Serves a file through the stream buffer interface: bulk reads go straight from the file into the
 * caller's memory, while byte-wise reads pass through a one-byte buffer that xsgetn empties first.
 */
#include "util/file_range.h"

#include <climits>

bool CFileRange::Open(const std::wstring& path, long long offset)
{
    // Drops a byte still buffered from an earlier file.
    setg(nullptr, nullptr, nullptr);
    file.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (file && offset >= 0 && SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN))
        return true;
    file.Reset();
    return false;
}

std::streamsize CFileRange::xsgetn(char* bytes, std::streamsize count)
{
    std::streamsize taken = 0;
    // The file position is already past the byte underflow fetched, so it must be delivered first
    // or it would be lost.
    if (gptr() < egptr() && count > 0)
    {
        *bytes = *gptr();
        gbump(1);
        taken = 1;
    }
    while (file && taken < count)
    {
        DWORD want = count - taken > INT_MAX ? INT_MAX : static_cast<DWORD>(count - taken);
        DWORD got = 0;
        // A read error ends the data just as the end of the file does; the caller sees a short
        // count.
        if (!ReadFile(file.Get(), bytes + taken, want, &got, nullptr) || got == 0)
            break;
        taken += got;
    }
    return taken;
}

CFileRange::int_type CFileRange::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (xsgetn(&single, 1) != 1)
        return traits_type::eof();
    setg(&single, &single, &single + 1);
    return traits_type::to_int_type(single);
}
