// Reading the service's JSON replies (nlohmann/json) into the program's wide texts.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The reply as JSON; a discarded value (is_discarded) when it is not JSON.
nlohmann::json ParseJson(const std::string& text);
std::wstring FromUtf8(const std::string& utf8);
// A string member as UTF-16, the empty text when it is missing or of another kind.
std::wstring JsonText(const nlohmann::json& object, const char* name);
// A count, written by the service as a decimal string (its 64-bit numbers are, by the API
// description's "format: int64") or as a number; -1 when missing, negative or malformed.
long long JsonIntegerValue(const nlohmann::json& value);
long long JsonInteger(const nlohmann::json& object, const char* name);

// An upload's tag (protocol/drive/upload_tag.h) as the appProperties object of its metadata,
// and the tag read from a file's appProperties (size -1 unless size and MD5 are both there).
struct CUploadTag;
nlohmann::json UploadTagJson(const CUploadTag& tag);
CUploadTag ReadUploadTag(const nlohmann::json& appProperties);
