/*
 * Parses reply text without throwing and reads its string members.
 */
#include "protocol/request/json_reply.h"

#include "util/text.h"

nlohmann::json ParseJson(const std::string& text)
{
    return nlohmann::json::parse(text, nullptr, false);
}

std::wstring FromUtf8(const std::string& utf8)
{
    return ToWide(utf8.c_str(), static_cast<int>(utf8.size()), CP_UTF8);
}

std::wstring JsonText(const nlohmann::json& object, const char* name)
{
    // A discarded value is no object either, so text that ParseJson could not read gives the empty
    // text here.
    if (!object.is_object())
        return {};
    auto member = object.find(name);
    if (member == object.end() || !member->is_string())
        return {};
    return FromUtf8(member->get_ref<const std::string&>());
}
