// A small JSON value for the tests' conversations with the emulator's control port:
// null, boolean, number, UTF-8 string, array and object (members in the order given).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class CJson
{
public:
    using Array = std::vector<CJson>;
    using Object = std::vector<std::pair<std::string, CJson>>;

    CJson() = default;
    CJson(std::nullptr_t) {}
    CJson(bool value) : value(value) {}
    CJson(int value) : value(static_cast<double>(value)) {}
    CJson(long long value) : value(static_cast<double>(value)) {}
    CJson(double value) : value(value) {}
    CJson(const char* text) : value(std::string(text)) {}
    CJson(std::string text) : value(std::move(text)) {}
    // Wide texts are stored as UTF-8 (and must not decay to a boolean).
    CJson(const std::wstring& text);
    CJson(const wchar_t* text) : CJson(std::wstring(text)) {}
    CJson(Array items) : value(std::move(items)) {}
    CJson(Object members) : value(std::move(members)) {}

    // Throws std::runtime_error, naming the offset, for text that is not one JSON value.
    static CJson Parse(const std::string& text);
    std::string Serialize() const;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value); }
    bool IsString() const { return std::holds_alternative<std::string>(value); }
    bool IsArray() const { return std::holds_alternative<Array>(value); }
    bool IsObject() const { return std::holds_alternative<Object>(value); }

    // The accessors throw std::runtime_error when the value is of another kind, and
    // member access when the member is missing, so that a test fails with the reason.
    bool AsBool() const;
    double AsNumber() const;
    long long AsInt() const;
    const std::string& AsString() const;
    std::wstring AsWide() const;
    const Array& AsArray() const;
    const Object& AsObject() const;

    bool Has(const std::string& name) const;
    const CJson& operator[](const std::string& name) const;
    const CJson& operator[](size_t index) const;
    size_t Size() const; // of an array or an object

    bool operator==(const CJson& other) const = default;

private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;
};
