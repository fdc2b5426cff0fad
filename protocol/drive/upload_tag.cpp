/*
 * Turns an upload's tag into the string properties stored with a file and back, and builds the
 * search filter that finds a file by the tag's number; all three must use the same keys.
 */
#include "protocol/drive/upload_tag.h"

#include "protocol/drive/drive_files.h"
#include "protocol/drive/drive_json.h"
#include "util/base64url.h"
#include "util/random.h"
#include "util/text.h"

bool NewUploadId(std::wstring& uploadId)
{
    std::string bytes;
    if (!RandomBytes(16, bytes))
        return false;
    uploadId = FromUtf8(Base64UrlEncode(bytes));
    return true;
}

nlohmann::json UploadTagJson(const CUploadTag& tag)
{
    return {{UPLOAD_TAG_SIZE_KEY, std::to_string(tag.size)},
            {UPLOAD_TAG_MD5_KEY, ToUtf8(tag.md5)},
            {UPLOAD_TAG_ID_KEY, ToUtf8(tag.uploadId)}};
}

CUploadTag ReadUploadTag(const nlohmann::json& appProperties)
{
    CUploadTag tag;
    tag.md5 = JsonText(appProperties, UPLOAD_TAG_MD5_KEY);
    tag.uploadId = JsonText(appProperties, UPLOAD_TAG_ID_KEY);
    // Without an MD5 the size stays at -1, so a tag lacking its checksum reads as no tag.
    if (!tag.md5.empty())
        tag.size = JsonInteger(appProperties, UPLOAD_TAG_SIZE_KEY);
    return tag;
}

std::wstring TaggedFilter(const std::wstring& uploadId, const std::wstring& parentId)
{
    return QuoteFilterValue(parentId) + L" in parents and appProperties has { key=" +
           QuoteFilterValue(FromUtf8(UPLOAD_TAG_ID_KEY)) + L" and value=" + QuoteFilterValue(uploadId) +
           L" } and trashed = false";
}
