// The MD5 (and, for the services that list SHA-1 checksums, the SHA-1 as well) of a whole
// local file, read once from start to end in large pieces, opened the way every reader of
// the program opens files (util/file_size.h).
#pragma once

#include <windows.h>

#include <string>

enum
{
    FILE_DIGEST_OK = 0,
    FILE_DIGEST_OPEN_ERROR = 1,
    FILE_DIGEST_READ_ERROR = 2,
    FILE_DIGEST_STOPPED = 3,
};

inline constexpr DWORD FILE_DIGEST_PIECE_SIZE = 1024 * 1024;

// md5Hex in lower case and size: the bytes actually read. stopEvent: null for none; it is
// looked at between pieces, so a stop ends the hashing of a large file at once. contents:
// null, or where the bytes read are kept as well (for a file that goes up from memory).
int FileMd5(const std::wstring& path, HANDLE stopEvent, std::string& md5Hex, long long& size,
            std::string* contents = nullptr);
// Both digests from the same single read of the file, in lower case.
int FileMd5AndSha1(const std::wstring& path, HANDLE stopEvent, std::string& md5Hex, std::string& sha1Hex,
                   long long& size, std::string* contents = nullptr);
