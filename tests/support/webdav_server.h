// The tests' side of the private Apache that tests/support/with-webdav.sh starts beside
// them: its addresses and account, what its data folder holds (read from disk), files and
// folders put there through the server itself (its children own the folder), and the
// requests its access log records.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class CWebDavServer
{
public:
    // Reads the PAPERLIFT_WEBDAV_ variables; throws std::runtime_error when one is missing.
    CWebDavServer();

    const std::wstring& Url() const { return url; }                   // https://localhost:PORT/dav/
    const std::wstring& NextcloudUrl() const { return nextcloudUrl; } // the same folder, Nextcloud's form
    const std::wstring& User() const { return user; }
    const std::wstring& Password() const { return password; }

    // Every file below the served folder by its relative path ("A\\b.txt"), with its bytes;
    // and every folder (Apache's hidden temporary files left out).
    std::map<std::wstring, std::string> Files() const;
    std::set<std::wstring> Folders() const;
    // Through the server: a PUT of the bytes, a MKCOL (relative paths with "/"). Throws unless
    // the server answers 201 or 204.
    void Put(const std::wstring& relative, const std::string& bytes) const;
    void MakeFolder(const std::wstring& relative) const;
    // Deletes everything in the served folder and forgets the requests logged so far.
    void Clear();
    // Forgets the requests logged so far.
    void ClearLog();
    // The requests logged since the last Clear or ClearLog, as "METHOD PATH STATUS".
    std::vector<std::string> Requests() const;

private:
    unsigned long Send(const wchar_t* verb, const std::wstring& relative, const std::string& body) const;

    std::wstring url, nextcloudUrl, user, password, data, log;
    unsigned long long logStart = 0;
};
