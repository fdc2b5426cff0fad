#include "protocol/drive/drive_json.h"

#include <charconv>

long long JsonInteger(const nlohmann::json& object, const char* name)
{
    if (!object.is_object())
        return -1;
    auto member = object.find(name);
    return member == object.end() ? -1 : JsonIntegerValue(*member);
}

long long JsonIntegerValue(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<long long>() >= 0 ? value.get<long long>() : -1;
    if (!value.is_string())
        return -1;
    const std::string& text = value.get_ref<const std::string&>();
    long long number = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // "1024" gives 1024; "12x" stops before the end and "-5" is negative, so both give -1.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || number < 0)
        return -1;
    return number;
}
