/*
 * Computes the MD5 of a file, alone or together with its SHA-1, in one sequential read. The public
 * functions create the digest objects and lend them to a shared loop, which feeds them each piece,
 * counts the bytes and can keep a copy. Digests are finished only after the loop reports success,
 * so the hexadecimal outputs are empty after any other outcome.
 */
#include "util/file_digest.h"

#include "util/digest.h"
#include "util/scoped.h"

#include <vector>

namespace
{
// Feeds every piece of the file to each digest.
int HashFile(const std::wstring& path, HANDLE stopEvent, const std::vector<CDigest*>& digests, long long& size,
             std::string* contents)
{
    size = 0;
    if (contents != nullptr)
        contents->clear();
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // A failed open returns INVALID_HANDLE_VALUE, which CHandle treats as null.
    if (!file)
        return FILE_DIGEST_OPEN_ERROR;
    std::vector<BYTE> piece(FILE_DIGEST_PIECE_SIZE);
    for (;;)
    {
        // The zero timeout only polls. An event set beforehand ends the call before the first
        // read.
        if (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0)
            return FILE_DIGEST_STOPPED;
        DWORD got = 0;
        if (!ReadFile(file.Get(), piece.data(), FILE_DIGEST_PIECE_SIZE, &got, nullptr))
            return FILE_DIGEST_READ_ERROR;
        // A successful read of zero bytes is the end of the file; an empty file arrives here at
        // once and gets the digest of no data.
        if (got == 0)
            return FILE_DIGEST_OK;
        for (CDigest* digest : digests)
            digest->Update(piece.data(), got);
        if (contents != nullptr)
            contents->append(reinterpret_cast<const char*>(piece.data()), got);
        size += got;
    }
}
} // namespace

int FileMd5(const std::wstring& path, HANDLE stopEvent, std::string& md5Hex, long long& size, std::string* contents)
{
    md5Hex.clear();
    CDigest md5(DIGEST_MD5);
    int outcome = HashFile(path, stopEvent, {&md5}, size, contents);
    if (outcome == FILE_DIGEST_OK)
        md5Hex = HexText(md5.Finish());
    return outcome;
}

int FileMd5AndSha1(const std::wstring& path, HANDLE stopEvent, std::string& md5Hex, std::string& sha1Hex,
                   long long& size, std::string* contents)
{
    md5Hex.clear();
    sha1Hex.clear();
    CDigest md5(DIGEST_MD5);
    CDigest sha1(DIGEST_SHA1);
    int outcome = HashFile(path, stopEvent, {&md5, &sha1}, size, contents);
    if (outcome == FILE_DIGEST_OK)
    {
        md5Hex = HexText(md5.Finish());
        sha1Hex = HexText(sha1.Finish());
    }
    return outcome;
}
