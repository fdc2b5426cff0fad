// The tag every upload carries in its appProperties (private to this client): the local
// file's size and MD5, and a random number of the upload. A converted copy holds no bytes
// of the local file, so only its tag tells what it was made from; the number finds the copy
// a session stored when the session's answer was lost.
#pragma once

#include <string>

struct CUploadTag
{
    long long size = -1; // -1: no tag
    std::wstring md5;    // lower-case hex
    std::wstring uploadId;
};

// The service keeps at most 124 bytes of key and value per property (documented), which
// these keys with their values stay well within.
inline constexpr char UPLOAD_TAG_SIZE_KEY[] = "paperliftSize";
inline constexpr char UPLOAD_TAG_MD5_KEY[] = "paperliftMd5";
inline constexpr char UPLOAD_TAG_ID_KEY[] = "paperliftUpload";

// A fresh upload number: 16 random bytes in base64url. False when the generator refuses.
bool NewUploadId(std::wstring& uploadId);
// The search filter of the files in the folder that carry the upload number.
std::wstring TaggedFilter(const std::wstring& uploadId, const std::wstring& parentId);
