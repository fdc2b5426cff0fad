/*
 * Steers the emulator from a test through its control port, with JSON over HTTP. The named
 * operations build an object and pass it to Get or Post, which go through Request and throw unless
 * the status is 200, so tests need not check for errors. The emulator holds the state and this
 * class only its addresses and one internet handle, which is why the operations are const. The
 * address of the service under test is separate from the control address, and both come from the
 * environment.
 */
#include "tests/support/emulator_control.h"

#include "util/host_port.h"
#include "util/text.h"

#include <bcrypt.h>

#include <cstdlib>
#include <stdexcept>

namespace
{
std::wstring Environment(const char* name)
{
    const char* value = std::getenv(name);
    // Unset and empty are treated alike, so a test started without the emulator fails here with
    // the name of the variable and not later with a network error.
    if (!value || !*value)
        throw std::runtime_error(std::string(name) + " is not set: run the test beside the emulator");
    return ToWide(value, -1, CP_UTF8);
}

std::string QueryEncode(const std::wstring& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes of the UTF-8 form are encoded, not the characters: "é" becomes %C3%A9. They must
    // be unsigned, or c >> 4 would be negative for bytes from 0x80 and index outside the digits.
    for (unsigned char c : ToUtf8(text))
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Three bytes make four digits of 6 bits, and missing bytes count as zero with "=" in place of
// their digits. "v4" is 0x76 0x34, so the group is 0x763400, its digits are 29, 35 and 16, and the
// result is "djQ=". Empty input gives an empty string.
std::string Base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return out;
}

// An empty id is sent as a default CJson and not as an empty string. CreateDriveFile does without
// this and sends its parent as given.
CJson ParentField(const std::string& parentId) { return parentId.empty() ? CJson() : CJson(parentId); }

// These traits tell CScoped the empty value and the release call of a handle. The two kinds need
// separate ones, because a provider is closed and a hash is destroyed by different functions.
struct CAlgorithmTraits
{
    using Type = BCRYPT_ALG_HANDLE;
    static Type Null() { return nullptr; }
    static void Release(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
};
struct CHashTraits
{
    using Type = BCRYPT_HASH_HANDLE;
    static Type Null() { return nullptr; }
    static void Release(BCRYPT_HASH_HANDLE h) { BCryptDestroyHash(h); }
};
} // namespace

// Requests go directly to the emulator, whatever proxy the system has set. Failure throws, so an
// object that exists has a control address and an open internet handle.
CEmulator::CEmulator(const char* hostVariable, const char* controlVariable)
    : host(Environment(hostVariable)), untrustedHost(Environment("PAPERLIFT_TEST_UNTRUSTED_HOST")),
      hInternet(InternetOpenW(L"Paperlift tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0))
{
    // The control address must name its port.
    if (!SplitHostPort(Environment(controlVariable), controlName, controlPort))
        throw std::runtime_error(std::string(controlVariable) + " is not host:port");
    if (!hInternet)
        throw std::runtime_error("InternetOpenW failed: " + std::to_string(GetLastError()));
}

CControlReply CEmulator::Request(const wchar_t* verb, const std::string& path, const CJson* body) const
{
    // Reads the last error, so it has to be called straight after the call that failed. It does
    // not return, and the code after each check can rely on its handle.
    auto fail = [&](const char* step) {
        throw std::runtime_error(std::string(step) + " failed for control " + path + ": " +
                                 std::to_string(GetLastError()));
    };
    // Declared before the request, so it is closed after it: the request handle belongs to this
    // connection.
    CInternetHandle connection(InternetConnectW(hInternet.Get(), controlName.c_str(), controlPort, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        fail("InternetConnectW");
    std::wstring object = ToWide(path.c_str(), -1, CP_UTF8);
    // The log and the state change between requests for the same path, so a cached reply would be
    // out of date.
    CInternetHandle request(HttpOpenRequestW(connection.Get(), verb, object.c_str(), nullptr, nullptr, nullptr,
                                             INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD |
                                                 INTERNET_FLAG_NO_COOKIES,
                                             0));
    if (!request)
        fail("HttpOpenRequestW");
    std::string sent = body ? body->Serialize() : std::string();
    const wchar_t* headers = body ? L"Content-Type: application/json\r\n" : nullptr;
    // A header length of -1 lets WinINet count up to the terminating null. Without a body there
    // are no headers and the length is 0.
    if (!HttpSendRequestW(request.Get(), headers, headers ? static_cast<DWORD>(-1) : 0, sent.data(),
                          static_cast<DWORD>(sent.size())))
        fail("HttpSendRequestW");

    CControlReply reply;
    DWORD size = sizeof(reply.status);
    if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &reply.status, &size,
                        nullptr))
        fail("HttpQueryInfoW");
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    // The end of the body is a successful read of 0 bytes, so at least one read is needed. A chunk
    // may be shorter than the buffer, and only the bytes received are appended.
    do
    {
        if (!InternetReadFile(request.Get(), chunk, sizeof(chunk), &got))
            fail("InternetReadFile");
        text.append(chunk, got);
    } while (got != 0);
    // The status is handed back unjudged, so that a caller can look at a refusal; Get and Post are
    // the ones that insist on 200.
    reply.body = CJson::Parse(text);
    return reply;
}

CJson CEmulator::Get(const std::string& path) const
{
    CControlReply reply = Request(L"GET", path);
    if (reply.status != 200)
        throw std::runtime_error("control GET " + path + ": " + std::to_string(reply.status) + " " +
                                 reply.body.Serialize());
    return reply.body;
}

CJson CEmulator::Post(const std::string& path, const CJson& body) const
{
    CControlReply reply = Request(L"POST", path, &body);
    if (reply.status != 200)
        throw std::runtime_error("control POST " + path + ": " + std::to_string(reply.status) + " " +
                                 reply.body.Serialize());
    return reply.body;
}

void CEmulator::Reset(bool accounts) const { Post("/reset", CJson::Object{{"accounts", accounts}}); }

void CEmulator::RevokeTokens() const { Post("/tokens/revoke"); }

void CEmulator::AddAccount(const std::wstring& email, const std::wstring& password) const
{
    Post("/accounts", CJson::Object{{"email", email}, {"password", password}});
}

void CEmulator::SetPageSize(int entries) const { Post("/config", CJson::Object{{"pageSize", entries}}); }

// The fields go to the emulator unchanged, such as the method and path to match, a count, a delay
// or a status. The id it assigns is returned.
long long CEmulator::AddFault(const CJson& fault) const { return Post("/faults", fault)["id"].AsInt(); }

void CEmulator::ClearFaults() const { Post("/faults/clear"); }

std::string CEmulator::CreateFolder(const std::wstring& account, const std::wstring& title,
                                    const std::string& parentId) const
{
    return Post("/folders", CJson::Object{{"account", account}, {"title", title}, {"parent", ParentField(parentId)}})
        ["id"]
            .AsString();
}

std::string CEmulator::CreateDocument(const std::wstring& account, const std::wstring& title, const std::string& kind,
                                      const std::string& parentId, const std::string& contentType,
                                      const std::string& content) const
{
    // The content travels as Base64 because a JSON string cannot hold arbitrary bytes.
    return Post("/documents", CJson::Object{{"account", account},
                                            {"title", title},
                                            {"kind", kind},
                                            {"parent", ParentField(parentId)},
                                            {"contentType", contentType},
                                            {"contentBase64", Base64(content)}})["id"]
        .AsString();
}

std::string CEmulator::CreateDriveFile(const std::wstring& account, const std::wstring& name,
                                       const std::wstring& mimeType, const std::string& parentId,
                                       const std::string& content) const
{
    return Post("/drive/files", CJson::Object{{"account", account},
                                              {"name", name},
                                              {"mimeType", mimeType},
                                              {"parent", parentId},
                                              {"contentBase64", Base64(content)}})["id"]
        .AsString();
}

// The account is an address with "@" in it, which has to be sent as %40 in the query.
CJson CEmulator::State(const std::wstring& account) const { return Get("/state?account=" + QueryEncode(account)); }

CJson CEmulator::Log() const { return Get("/log"); }

void CEmulator::ClearLog() const { Post("/log/clear"); }

std::string Sha256Hex(const std::string& bytes)
{
    CScoped<CAlgorithmTraits> algorithm;
    // Declared after the provider so that it is destroyed first, while the provider it was created
    // from is still open.
    CScoped<CHashTraits> hash;
    UCHAR digest[32];
    // Each call returns 0 on success, and the chain stops at the first failure, so no step runs on
    // a handle that was not made. With no buffer given, BCryptCreateHash allocates the hash object
    // itself.
    if (BCryptOpenAlgorithmProvider(algorithm.Put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(algorithm.Get(), hash.Put(), nullptr, 0, nullptr, 0, 0) != 0 ||
        BCryptHashData(hash.Get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                       static_cast<ULONG>(bytes.size()), 0) != 0 ||
        BCryptFinishHash(hash.Get(), digest, sizeof(digest), 0) != 0)
        throw std::runtime_error("SHA-256 is not available");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // The 32 bytes give 64 lower-case digits, high half first: 0x0a becomes "0a".
    for (UCHAR b : digest)
    {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}
