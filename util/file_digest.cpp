/*
 * Reads the file piece by piece into a CDigest until a read returns nothing, and turns the result
 * into hex only then, so md5Hex stays empty on a stop or an error.
 */
#include "util/file_digest.h"

#include "util/digest.h"
#include "util/scoped.h"

#include <vector>

int FileMd5(const std::wstring& path, HANDLE stopEvent, std::string& md5Hex, long long& size)
{
    md5Hex.clear();
    size = 0;
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return FILE_DIGEST_OPEN_ERROR;
    CDigest digest(DIGEST_MD5);
    std::vector<BYTE> piece(FILE_DIGEST_PIECE_SIZE);
    for (;;)
    {
        // A zero timeout only polls the event and does not wait.
        if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
            return FILE_DIGEST_STOPPED;
        DWORD got = 0;
        if (!ReadFile(file.Get(), piece.data(), FILE_DIGEST_PIECE_SIZE, &got, nullptr))
            return FILE_DIGEST_READ_ERROR;
        if (got == 0)
            break;
        digest.Update(piece.data(), got);
        // After a stop or a read error, size still holds the bytes hashed so far.
        size += got;
    }
    md5Hex = HexText(digest.Finish());
    return FILE_DIGEST_OK;
}
