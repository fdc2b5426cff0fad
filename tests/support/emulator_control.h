// The tests' client of the documents-service emulator that tests/support/with-emulator.sh
// starts beside them: its addresses, and its plain-HTTP JSON control port (state, request
// log, faults), spoken with synchronous WinInet.
#pragma once

#include "tests/support/json.h"
#include "transport/http_session.h"

#include <string>

inline constexpr wchar_t EMULATOR_ACCOUNT[] = L"tester@example.com";
inline constexpr wchar_t EMULATOR_PASSWORD[] = L"secret";

struct CControlReply
{
    DWORD status = 0;
    CJson body;
};

class CEmulator
{
public:
    // Reads PAPERLIFT_TEST_HOST, PAPERLIFT_TEST_UNTRUSTED_HOST and PAPERLIFT_TEST_CONTROL
    // (for the second emulator, PAPERLIFT_TEST_SECOND_HOST and PAPERLIFT_TEST_SECOND_CONTROL
    // instead of the first and the last); throws std::runtime_error when one is missing.
    explicit CEmulator(const char* hostVariable = "PAPERLIFT_TEST_HOST",
                       const char* controlVariable = "PAPERLIFT_TEST_CONTROL");

    // "localhost:PORT": the HTTPS service, its certificate trusted in the test prefix.
    const std::wstring& Host() const { return host; }
    // "localhost:PORT": a second service whose certificate authority nobody trusts.
    const std::wstring& UntrustedHost() const { return untrustedHost; }

    // Any control request; path includes the query. A body is sent as JSON when given.
    CControlReply Request(const wchar_t* verb, const std::string& path, const CJson* body = nullptr) const;
    // The same for requests that must succeed: throws std::runtime_error unless the status is 200.
    CJson Get(const std::string& path) const;
    CJson Post(const std::string& path, const CJson& body = CJson::Object{}) const;

    // Removes folders, documents, the request log and the faults (with accounts: those too).
    void Reset(bool accounts = false) const;
    void AddAccount(const std::wstring& email, const std::wstring& password) const;
    // Every token issued so far is refused from now on, as an expired one is.
    void RevokeTokens() const;
    void SetPageSize(int entries) const;
    // Returns the fault's id.
    long long AddFault(const CJson& fault) const;
    void ClearFaults() const;
    // An empty parentId is the top level. Both return the new item's id.
    std::string CreateFolder(const std::wstring& account, const std::wstring& title,
                             const std::string& parentId) const;
    std::string CreateDocument(const std::wstring& account, const std::wstring& title, const std::string& kind,
                               const std::string& parentId, const std::string& contentType,
                               const std::string& content) const;
    // A file of the account's Drive side, a folder when of the folder type; parentId is an id
    // or "root". Returns the new file's id.
    std::string CreateDriveFile(const std::wstring& account, const std::wstring& name, const std::wstring& mimeType,
                                const std::string& parentId, const std::string& content = "") const;
    // {"folders": [...], "documents": [...]} of one account, in creation order.
    CJson State(const std::wstring& account) const;
    // Every request of the HTTPS port since the last clear, in arrival order.
    CJson Log() const;
    void ClearLog() const;

private:
    std::wstring host;
    std::wstring untrustedHost;
    std::wstring controlName;
    INTERNET_PORT controlPort = 0;
    CInternetHandle hInternet;
};

// Lower-case hexadecimal SHA-256 of bytes, as the emulator's log and state report them.
std::string Sha256Hex(const std::string& bytes);
