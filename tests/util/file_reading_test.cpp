/*
 * Checks whole-file digests and reads from an offset on files written into a temporary tree. The
 * digest tests compare a file's result with the digest of the same bytes held in memory, and the
 * range tests compare what the stream buffer delivers with the matching slice of the source.
 */
#include "tests/support/temp_tree.h"
#include "util/digest.h"
#include "util/file_digest.h"
#include "util/file_range.h"
#include "util/scoped.h"

#include <gtest/gtest.h>

#include <istream>

TEST(FileMd5, WholeFileAcrossPieceBoundaries)
{
    CTempTree files;
    // An empty file, a single byte, exactly one piece, and two and a half pieces: the data ends
    // once on a piece boundary and once partway through the third piece.
    for (size_t length : {size_t{0}, size_t{1}, size_t{FILE_DIGEST_PIECE_SIZE}, size_t{FILE_DIGEST_PIECE_SIZE * 5 / 2}})
    {
        std::string bytes = TestBytes(length, 3);
        std::wstring path = files.Write(L"f" + std::to_wstring(length), bytes);
        std::string md5;
        // No file has size -1, so a call that leaves size untouched fails the check even for the
        // empty file.
        long long size = -1;
        ASSERT_EQ(FileMd5(path, nullptr, md5, size), FILE_DIGEST_OK) << length;
        EXPECT_EQ(md5, HexText(Digest(DIGEST_MD5, bytes))) << length;
        EXPECT_EQ(size, static_cast<long long>(length));

        std::string sha1;
        // Without this reset the size left by FileMd5 would satisfy the check below.
        size = -1;
        ASSERT_EQ(FileMd5AndSha1(path, nullptr, md5, sha1, size), FILE_DIGEST_OK) << length;
        EXPECT_EQ(md5, HexText(Digest(DIGEST_MD5, bytes))) << length;
        EXPECT_EQ(sha1, HexText(Digest(DIGEST_SHA1, bytes))) << length;
        EXPECT_EQ(size, static_cast<long long>(length));
    }
}

TEST(FileMd5, MissingFileAndStop)
{
    CTempTree files;
    std::string md5;
    long long size = 0;
    EXPECT_EQ(FileMd5(files.Path(L"missing"), nullptr, md5, size), FILE_DIGEST_OPEN_ERROR);

    std::wstring path = files.Write(L"big", TestBytes(FILE_DIGEST_PIECE_SIZE * 3, 1));
    // Manual-reset and signalled from the start, so the first call's look at it does not use it up
    // for the second.
    CHandle stop(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(FileMd5(path, stop.Get(), md5, size), FILE_DIGEST_STOPPED);
    EXPECT_TRUE(md5.empty());
    // Starts non-empty, so the check shows that a stopped call clears its output.
    std::string sha1 = "left over";
    EXPECT_EQ(FileMd5AndSha1(path, stop.Get(), md5, sha1, size), FILE_DIGEST_STOPPED);
    EXPECT_TRUE(sha1.empty());
    EXPECT_EQ(FileMd5AndSha1(files.Path(L"missing"), nullptr, md5, sha1, size), FILE_DIGEST_OPEN_ERROR);
}

TEST(FileRange, ReadsFromTheOffsetOn)
{
    CTempTree files;
    std::string bytes = TestBytes(100000, 5);
    std::wstring path = files.Write(L"f", bytes);
    CFileRange range;
    ASSERT_TRUE(range.Open(path, 70000));
    std::string part(20000, '\0');
    ASSERT_EQ(range.sgetn(part.data(), 20000), 20000);
    EXPECT_EQ(part, bytes.substr(70000, 20000));
    // Byte-wise readers see the same stream, up to the end of the file.
    std::istream stream(&range);
    // The read of 20000 bytes from 70000 leaves the position at 90000. The cast matters because
    // get returns 0 to 255, while a plain char may be negative.
    EXPECT_EQ(stream.get(), static_cast<unsigned char>(bytes[90000]));
    std::string rest(20000, '\0');
    // Of 100000 bytes 90001 are behind the position, so a request for 20000 comes back short with
    // 9999.
    EXPECT_EQ(range.sgetn(rest.data(), 20000), 9999);
    EXPECT_EQ(rest.substr(0, 9999), bytes.substr(90001));

    EXPECT_FALSE(range.Open(files.Path(L"missing"), 0));
    EXPECT_FALSE(range.Open(path, -1));
}

TEST(FileRange, OffsetsBeyondFourGiB)
{
    CTempTree files;
    std::wstring path = files.Path(L"sparse");
    // 5 GiB keeps only 1 GiB in its low 32 bits, so an offset cut to 32 bits would land in the gap
    // and read zeros.
    const long long offset = 5LL << 30;
    {
        // Opened without sharing, so this block must close it before the range can open the file.
        CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD returned = 0;
        // The result is not checked: sparseness only spares the disk the gap, and the content
        // reads the same without it.
        DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER position;
        position.QuadPart = offset;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), "tail", 4, &written, nullptr));
    }
    CFileRange range;
    ASSERT_TRUE(range.Open(path, offset - 2));
    char got[8] = {};
    // Two zero bytes of the gap and the four of "tail" are left before the end of the file.
    EXPECT_EQ(range.sgetn(got, 8), 6);
    // The explicit length is needed because the literal starts with null characters.
    EXPECT_EQ(std::string(got, 6), std::string("\0\0tail", 6));
}
