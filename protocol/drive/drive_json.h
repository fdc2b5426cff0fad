// Reading the Drive service's JSON replies: the texts every service's replies share, and
// the service's counts.
#pragma once

#include "protocol/request/json_reply.h"

// A count, written by the service as a decimal string (its 64-bit numbers are, by the API
// description's "format: int64") or as a number; -1 when missing, negative or malformed.
long long JsonIntegerValue(const nlohmann::json& value);
long long JsonInteger(const nlohmann::json& object, const char* name);

// An upload's tag (protocol/drive/upload_tag.h) as the appProperties object of its metadata,
// and the tag read from a file's appProperties (size -1 unless size and MD5 are both there).
struct CUploadTag;
nlohmann::json UploadTagJson(const CUploadTag& tag);
CUploadTag ReadUploadTag(const nlohmann::json& appProperties);
