// Reading a service's JSON replies (nlohmann/json) into the program's wide texts.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The reply as JSON; a discarded value (is_discarded) when it is not JSON.
nlohmann::json ParseJson(const std::string& text);
std::wstring FromUtf8(const std::string& utf8);
// A string member as UTF-16, the empty text when it is missing or of another kind.
std::wstring JsonText(const nlohmann::json& object, const char* name);
