/*
 * Turns JSON text into CJson values and back, and gives checked access to what they hold.
 * CJson::Parse runs one CParser over the text: Value picks a reader by the first character, and
 * the object and array readers call it again for their contents, all advancing one shared offset.
 * Serialize walks the finished tree in the same recursive way and puts no white space between
 * tokens. Syntax errors and accesses to the wrong kind of value end in a std::runtime_error, so a
 * caller never gets a half-read value.
 */
#include "tests/support/json.h"

#include "util/text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{
// A recursive-descent parser. It holds the text by reference, so the text must outlive it. The
// offset at is the next unread byte and never passes text.size(); the reader of a value leaves it
// just behind the value's last character.
class CParser
{
public:
    explicit CParser(const std::string& text) : text(text) {}

    CJson Document()
    {
        CJson result = Value();
        SkipSpace();
        // For "1 2" the value ends at offset 1, the space is skipped and this fails at offset 2.
        if (at != text.size())
            Fail("text after the value");
        return result;
    }

private:
    [[noreturn]] void Fail(const char* what) const
    {
        throw std::runtime_error("JSON: " + std::string(what) + " at offset " + std::to_string(at));
    }

    void SkipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    // Moves on only when the whole word matches. Near the end of the text compare() sees just the
    // bytes that remain, which then count as a mismatch.
    bool TakeWord(const char* word)
    {
        std::string expected(word);
        if (text.compare(at, expected.size(), expected) != 0)
            return false;
        at += expected.size();
        return true;
    }

    CJson Value()
    {
        SkipSpace();
        if (at == text.size())
            Fail("missing value");
        char c = text[at];
        if (c == '{')
            return ObjectValue();
        if (c == '[')
            return ArrayValue();
        if (c == '"')
            return CJson(StringValue());
        if (TakeWord("null"))
            return CJson();
        if (TakeWord("true"))
            return CJson(true);
        if (TakeWord("false"))
            return CJson(false);
        // Whatever matched nothing above is tried as a number, so a stray letter is reported there
        // as an unexpected character.
        return NumberValue();
    }

    CJson ObjectValue()
    {
        ++at;
        CJson::Object members;
        SkipSpace();
        // The empty object is settled before the loop. Inside it a name must follow every comma,
        // so {"a":1,} is refused.
        if (at < text.size() && text[at] == '}')
        {
            ++at;
            return CJson(std::move(members));
        }
        for (;;)
        {
            SkipSpace();
            if (at == text.size() || text[at] != '"')
                Fail("expected a member name");
            std::string name = StringValue();
            SkipSpace();
            if (at == text.size() || text[at] != ':')
                Fail("expected ':'");
            ++at;
            // Equal names are not merged: each pair is kept in order, and lookups by name find the
            // first.
            members.emplace_back(std::move(name), Value());
            SkipSpace();
            if (at < text.size() && text[at] == ',')
            {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == '}')
            {
                ++at;
                return CJson(std::move(members));
            }
            Fail("expected ',' or '}'");
        }
    }

    CJson ArrayValue()
    {
        ++at;
        CJson::Array items;
        SkipSpace();
        // Only an empty array may close here. After a comma the loop demands another value, so
        // [1,] fails in NumberValue.
        if (at < text.size() && text[at] == ']')
        {
            ++at;
            return CJson(std::move(items));
        }
        for (;;)
        {
            items.push_back(Value());
            SkipSpace();
            if (at < text.size() && text[at] == ',')
            {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ']')
            {
                ++at;
                return CJson(std::move(items));
            }
            Fail("expected ',' or ']'");
        }
    }

    unsigned HexQuad()
    {
        if (text.size() - at < 4)
            Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i)
        {
            char c = text[at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                Fail("bad \\u escape");
        }
        return code;
    }

    // Encodes one code point in one to four bytes, six bits in each continuation byte. 0xE9 takes
    // two: 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Surrogates must have been combined before, or
    // they would be encoded as three bytes each.
    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800)
        {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    unsigned EscapedCodePoint()
    {
        unsigned code = HexQuad();
        if (code >= 0xDC00 && code <= 0xDFFF)
            Fail("lone low surrogate");
        if (code < 0xD800 || code > 0xDBFF)
            return code;
        if (!TakeWord("\\u"))
            Fail("lone high surrogate");
        unsigned low = HexQuad();
        if (low < 0xDC00 || low > 0xDFFF)
            Fail("lone high surrogate");
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }

    // Starts on the opening quote and consumes the closing one. Bytes that are not escapes are
    // copied unchanged, so UTF-8 in the text stays as it is and is not checked.
    std::string StringValue()
    {
        ++at;
        std::string out;
        for (;;)
        {
            if (at == text.size())
                Fail("unterminated string");
            char c = text[at++];
            if (c == '"')
                return out;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("control character in string");
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (at == text.size())
                Fail("unterminated escape");
            switch (text[at++])
            {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': AppendUtf8(out, EscapedCodePoint()); break;
            default: Fail("unknown escape");
            }
        }
    }

    // Checks the JSON grammar first and converts afterwards, because strtod alone would also take
    // forms such as "inf", hexadecimal or a leading plus sign.
    CJson NumberValue()
    {
        size_t start = at;
        auto digits = [&] {
            size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at > first;
        };
        if (at < text.size() && text[at] == '-')
            ++at;
        // A leading zero stands alone: of "012" only the 0 is read, and the caller then fails on
        // the 1.
        if (at < text.size() && text[at] == '0')
            ++at;
        else if (!digits())
            Fail("unexpected character");
        if (at < text.size() && text[at] == '.')
        {
            ++at;
            if (!digits())
                Fail("digits expected after '.'");
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E'))
        {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            if (!digits())
                Fail("digits expected in exponent");
        }
        return CJson(std::strtod(text.substr(start, at - start).c_str(), nullptr));
    }

    const std::string& text;
    size_t at = 0;
};

void AppendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    for (char c : text)
    {
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
            {
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            }
            else
                out += c;
        }
    }
    out += '"';
}

void AppendNumber(std::string& out, double number)
{
    // JSON has no notation for infinity or NaN; printf would write words that no parser accepts.
    if (!std::isfinite(number))
        throw std::runtime_error("JSON: a number must be finite");
    char digits[32];
    // Below 2^53 whole numbers are exact in a double and are written without point or exponent, so
    // 1e3 comes out as 1000. For the rest 17 significant digits are enough to read the same double
    // back.
    if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0)
        std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(number));
    else
        std::snprintf(digits, sizeof(digits), "%.17g", number);
    out += digits;
}

// Being noreturn, it lets the accessors end with this call and no return statement of their own.
[[noreturn]] void WrongKind(const char* expected)
{
    throw std::runtime_error(std::string("JSON: the value is not ") + expected);
}
} // namespace

// Converting here keeps one encoding inside the value, so a wide and a narrow text with the same
// characters compare equal.
CJson::CJson(const std::wstring& text) : value(ToUtf8(text)) {}

CJson CJson::Parse(const std::string& text) { return CParser(text).Document(); }

std::string CJson::Serialize() const
{
    std::string out;
    // The branch is chosen at compile time for each alternative of the variant; the last else is
    // the object. A new alternative needs its own branch above it.
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                out += "null";
            else if constexpr (std::is_same_v<T, bool>)
                out += v ? "true" : "false";
            else if constexpr (std::is_same_v<T, double>)
                AppendNumber(out, v);
            else if constexpr (std::is_same_v<T, std::string>)
                AppendQuoted(out, v);
            else if constexpr (std::is_same_v<T, Array>)
            {
                out += '[';
                for (size_t i = 0; i < v.size(); ++i)
                    out += (i ? "," : "") + v[i].Serialize();
                out += ']';
            }
            else
            {
                out += '{';
                for (size_t i = 0; i < v.size(); ++i)
                {
                    if (i)
                        out += ',';
                    AppendQuoted(out, v[i].first);
                    out += ':' + v[i].second.Serialize();
                }
                out += '}';
            }
        },
        value);
    return out;
}

bool CJson::AsBool() const
{
    if (const bool* v = std::get_if<bool>(&value))
        return *v;
    WrongKind("a boolean");
}

double CJson::AsNumber() const
{
    if (const double* v = std::get_if<double>(&value))
        return *v;
    WrongKind("a number");
}

// Numbers are stored as doubles, so 3.0 passes as 3, while 2.5 throws instead of being rounded.
long long CJson::AsInt() const
{
    double number = AsNumber();
    if (number != std::floor(number))
        WrongKind("a whole number");
    return static_cast<long long>(number);
}

// The reference points into this value: keep the CJson alive while using it, and do not bind the
// result of a temporary. The same holds for AsArray, AsObject and both index operators.
const std::string& CJson::AsString() const
{
    if (const std::string* v = std::get_if<std::string>(&value))
        return *v;
    WrongKind("a string");
}

std::wstring CJson::AsWide() const
{
    const std::string& text = AsString();
    return text.empty() ? std::wstring() : ToWide(text.data(), static_cast<int>(text.size()), CP_UTF8);
}

const CJson::Array& CJson::AsArray() const
{
    if (const Array* v = std::get_if<Array>(&value))
        return *v;
    WrongKind("an array");
}

const CJson::Object& CJson::AsObject() const
{
    if (const Object* v = std::get_if<Object>(&value))
        return *v;
    WrongKind("an object");
}

bool CJson::Has(const std::string& name) const
{
    for (const auto& member : AsObject())
        if (member.first == name)
            return true;
    return false;
}

// A linear search in member order. A missing name throws, so test an optional member with Has
// first.
const CJson& CJson::operator[](const std::string& name) const
{
    for (const auto& member : AsObject())
        if (member.first == name)
            return member.second;
    throw std::runtime_error("JSON: no member \"" + name + "\"");
}

const CJson& CJson::operator[](size_t index) const
{
    const Array& items = AsArray();
    if (index >= items.size())
        throw std::runtime_error("JSON: no item " + std::to_string(index));
    return items[index];
}

// Null, texts, numbers and booleans have no size: they reach AsObject, which throws.
size_t CJson::Size() const { return IsArray() ? AsArray().size() : AsObject().size(); }
