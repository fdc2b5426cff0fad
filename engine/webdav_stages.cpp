#include "engine/webdav_stages.h"

#include "engine/download_compare.h"
#include "engine/local_digest.h"
#include "engine/upload_job.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

#include <vector>

namespace
{
// A copy that appeared under the chosen name before the upload (412) sends the file back to
// the copy check; this many times in a row, and the attempt fails.
constexpr int NAME_TAKEN_ATTEMPTS = 3;

CDavContext ContextOf(CUploadJob& job)
{
    CWebDavAccount& account = AccountOf<CWebDavAccount>(job);
    CDavContext dav(job, account.endpoint);
    dav.authorization = BasicAuthorization(account.user, account.password);
    dav.policy = job.policy;
    return dav;
}

void NoteServer(CDavFolders& known, const CDavListing& listing)
{
    known.serverKnown = true;
    known.keepsChecksums = listing.keepsChecksums;
}

// The server's own spelling of the folder's name (the same first, then one of another
// case); empty when it has no folder of the name. inTheWay: a file has the name instead.
std::wstring MatchingFolder(const CDavListing& listing, const std::wstring& name, bool& inTheWay)
{
    inTheWay = false;
    for (const CDavEntry& member : listing.members)
        if (member.collection && member.name == name)
            return member.name;
    for (const CDavEntry& member : listing.members)
    {
        if (member.collection && EqualsNoCase(member.name, name))
            return member.name;
        inTheWay = inTheWay || EqualsNoCase(member.name, name);
    }
    return std::wstring();
}

bool FailWith(CUploadJob& job, const std::wstring& message)
{
    job.result.code = JOB_ERROR;
    job.result.message = message;
    return false;
}

// No token: every request carries the credentials, and any request's 401 is the refused login.
bool AccountAuthorized(const CUploadJob&)
{
    return true;
}

bool Authorize(CUploadJob&)
{
    return true;
}

bool ResolveFolder(CUploadJob& job, bool& created, bool& known)
{
    CDavContext dav = ContextOf(job);
    CDavFolders& folders = FoldersOf<CDavFolders>(job.request.cache);
    known = folders.paths.count(NoCaseKey(job.request.remoteFolderPath)) != 0;
    return ResolveDavFolder(dav, job.request.remoteFolderPath, folders, job.request.folderId, created);
}

bool ListFolder(CUploadJob& job, CFolderListing& listing)
{
    CDavContext dav = ContextOf(job);
    CDavListing folder;
    if (!ListDavFolder(dav, job.request.folderId, folder))
        return false;
    NoteServer(FoldersOf<CDavFolders>(job.request.cache), folder);
    for (const CDavEntry& member : folder.members)
    {
        CListedCopy copy = DavListingEntry(job.request.folderId, member);
        copy.link = DavAddressOf(dav.endpoint, copy.source);
        listing.entries.push_back(std::move(copy));
    }
    return true;
}

// The copy's bytes downloaded and compared; a copy the server will not hand out (4xx but a
// refused login) cannot be compared, so the file goes up under the next number.
bool DownloadCompare(CUploadJob& job, const CListedCopy& copy, bool& identical)
{
    CDavContext dav = ContextOf(job);
    DWORD status = 0;
    std::string errorBody;
    if (!DownloadAndCompare(job, dav.endpoint.host, copy.source, dav.authorization, job.request.localPath, status,
                            errorBody, identical, DavRequestOptions(dav)))
        return false;
    if (status == 200 || (status >= 400 && status <= 499 && status != 401))
        return true;
    DavFailureToResult(status, errorBody, job.result);
    return false;
}

// A copy of another size differs without a look at its bytes; one with a checksum the
// local file's can be compared with is judged by the checksums alone.
bool CompareCopy(CUploadJob& job, const CListedCopy& copy, bool& identical)
{
    identical = false;
    long long size = -1;
    if (copy.size >= 0 && MeasureFile(job.request.localPath, size) && size != copy.size)
        return true;
    if (ChecksumOf(copy.checksum, L"SHA1").empty() && ChecksumOf(copy.checksum, L"MD5").empty())
        return DownloadCompare(job, copy, identical);
    if (!ComputeLocalDigest(job, true, -1))
        return false;
    identical =
        (copy.size < 0 || copy.size == job.digest.size) && ChecksumsMatch(copy, job.digest.md5Hex, job.digest.sha1Hex);
    return true;
}

// What the server holds under the name after the PUT: the local size (and the checksum sent,
// where it lists one). The stored file joins the run's listing when that is the folder's.
bool CheckStored(CUploadJob& job, CDavContext& dav, const std::wstring& name, long long size,
                 const std::wstring& checksum)
{
    CJobRequest& request = job.request;
    CDavReply reply;
    CDavResource stored;
    if (!StatDavPath(dav, DavMemberPath(request.folderId, name, false), reply, stored))
        return false;
    if (reply.status != 207 && reply.status != 404)
    {
        DavFailureToResult(reply.status, reply.body, job.result);
        return false;
    }
    std::wstring listedSha1 = ChecksumOf(stored.checksums, L"SHA1");
    bool sameChecksum = checksum.empty() || listedSha1.empty() || EqualsNoCase(L"SHA1:" + listedSha1, checksum);
    if (reply.status == 404 || stored.status != 200 || stored.collection || stored.size != size || !sameChecksum)
        return FailWith(job, FormatText(L"The service stored different bytes"));
    CDavEntry entry{name, false, stored.size, stored.checksums};
    if (request.cache.listing.known && request.cache.listing.folderId == request.folderId)
        AddListedEntry(request.cache.listing, DavListingEntry(request.folderId, entry));
    return true;
}

// One PUT under the name. The checksum goes with it to a server that keeps checksums (or
// one not yet known to keep none), so that later copy checks need no download.
int PutUnderName(CUploadJob& job, CDavContext& dav, const std::wstring& name)
{
    CDavFolders& known = FoldersOf<CDavFolders>(job.request.cache);
    long long size = -1;
    std::wstring checksum;
    if (!known.serverKnown || known.keepsChecksums)
    {
        if (!ComputeLocalDigest(job, true, -1))
            return DAV_PUT_FAILED;
        size = job.digest.size;
        checksum = L"SHA1:" + ToWide(job.digest.sha1Hex.c_str(), -1, CP_ACP);
    }
    else if (!MeasureFile(job.request.localPath, size))
    {
        FailWith(job, FormatText(L"Error opening file"));
        return DAV_PUT_FAILED;
    }
    std::wstring path = DavMemberPath(job.request.folderId, name, false);
    ++job.fileReads;
    int outcome = PutDavFile(dav, path, job.request.localPath, size, checksum);
    if (outcome == DAV_PUT_STORED && !CheckStored(job, dav, name, size, checksum))
        return DAV_PUT_FAILED;
    if (outcome == DAV_PUT_STORED)
        job.link = DavAddressOf(dav.endpoint, path);
    return outcome;
}

// A name taken meanwhile: the folder is listed afresh and the copy check decides again,
// between an identical copy (the job is done, as a match) and the next free name.
bool CheckAgain(CUploadJob& job, bool& found, std::wstring& name)
{
    job.stage = STAGE_DUPLICATE_CHECK;
    job.request.cache.listing = CFolderListing();
    std::wstring own = FileNameOf(job.request.localPath);
    if (!FindCopy(job, own, found, job.title))
        return false;
    if (!found)
    {
        job.stage = STAGE_UPLOADING;
        name = job.title.empty() ? own : job.title;
    }
    return true;
}

bool Upload(CUploadJob& job, const std::wstring& chosen)
{
    CDavContext dav = ContextOf(job);
    std::wstring name = chosen;
    for (int attempt = 1;; ++attempt)
    {
        int outcome = PutUnderName(job, dav, name);
        if (outcome != DAV_PUT_NAME_TAKEN)
            return outcome == DAV_PUT_STORED;
        if (attempt == NAME_TAKEN_ATTEMPTS)
        {
            DavFailureToResult(412, std::string(), job.result);
            return false;
        }
        bool found = false;
        if (!CheckAgain(job, found, name))
            return false;
        if (found)
            return true;
    }
}

void DropFolders(CFolderCache& cache)
{
    DropFoldersOf<CDavFolders>(cache, [](CDavFolders& folders) { folders = CDavFolders(); });
}

// The credentials are the account's own: there is nothing to drop.
void DropToken(CServiceAccount&) {}

bool AccountReady(const CServiceAccount& account)
{
    const CWebDavAccount& dav = std::get<CWebDavAccount>(account);
    return !dav.endpoint.host.empty() && !dav.user.empty() && !dav.password.empty();
}

// "user on host (WebDAV)", the port left out where it is the scheme's own (a user name may
// be an address of its own: "jane@example.com on cloud.example.com (WebDAV)").
std::wstring AccountAddress(const CServiceAccount& account)
{
    const CWebDavAccount& dav = std::get<CWebDavAccount>(account);
    if (dav.user.empty() || dav.endpoint.host.empty())
        return std::wstring();
    std::wstring host = dav.endpoint.host;
    std::wstring usual = dav.endpoint.secure ? L":443" : L":80";
    if (host.size() > usual.size() && host.compare(host.size() - usual.size(), usual.size(), usual) == 0)
        host.resize(host.size() - usual.size());
    return FormatText(L"%1 on %2 (WebDAV)", dav.user, host);
}

// A whole file goes up in one PUT, whose length the platform announces in 32 bits.
bool AcceptsFile(const CServiceAccount&, const std::wstring&, long long size)
{
    return size <= static_cast<long long>(MAXDWORD);
}

bool SameSignIn(const CServiceAccount& current, const CServiceAccount& returned)
{
    const CWebDavAccount& a = std::get<CWebDavAccount>(current);
    const CWebDavAccount& b = std::get<CWebDavAccount>(returned);
    return a.endpoint.secure == b.endpoint.secure && a.endpoint.host == b.endpoint.host &&
           a.endpoint.folderPath == b.endpoint.folderPath && a.user == b.user;
}
} // namespace

const CUploadService WEBDAV_SERVICE = {
    AccountAuthorized, Authorize,    ResolveFolder,  ListFolder,  CompareCopy, Upload, DropFolders,
    DropToken,         AccountReady, AccountAddress, AcceptsFile, SameSignIn,  false};

namespace
{
// The folder of the name in the listing of folderPath, whose path it becomes.
bool TakeListedFolder(CDavContext& dav, const CDavListing& listing, const std::wstring& name, std::wstring& folderPath)
{
    bool inTheWay = false;
    std::wstring existing = MatchingFolder(listing, name, inTheWay);
    if (existing.empty())
    {
        dav.job.result.code = JOB_ERROR;
        dav.job.result.message = FormatText(L"A file on the server has the folder's name");
        return false;
    }
    folderPath = DavMemberPath(folderPath, existing, true);
    return true;
}

// One level: the folder of the name inside folderPath, whose path it becomes. Inside a
// folder made just now there is nothing to look for.
bool ResolveDavChild(CDavContext& dav, CDavFolders& known, const std::wstring& name, std::wstring& folderPath,
                     bool& created)
{
    if (!created)
    {
        CDavListing listing;
        if (!ListDavFolder(dav, folderPath, listing))
            return false;
        NoteServer(known, listing);
        bool inTheWay = false;
        if (!MatchingFolder(listing, name, inTheWay).empty() || inTheWay)
            return TakeListedFolder(dav, listing, name, folderPath);
    }
    std::wstring made = DavMemberPath(folderPath, name, true);
    bool wasMade = false;
    if (!MakeDavFolder(dav, made, wasMade))
        return false;
    created = wasMade;
    if (wasMade)
    {
        folderPath = made;
        return true;
    }
    // Made meanwhile by another client: a fresh listing tells its spelling.
    CDavListing fresh;
    return ListDavFolder(dav, folderPath, fresh) && TakeListedFolder(dav, fresh, name, folderPath);
}
} // namespace

bool ResolveDavFolder(CDavContext& dav, const std::wstring& remoteFolderPath, CDavFolders& known,
                      std::wstring& folderPath, bool& created)
{
    created = false;
    folderPath = dav.endpoint.folderPath;
    std::vector<std::wstring> components;
    if (!remoteFolderPath.empty())
        SplitPath(remoteFolderPath, components);
    std::wstring path;
    for (const std::wstring& component : components)
    {
        path += path.empty() ? component : L"\\" + component;
        std::string key = NoCaseKey(path);
        auto cached = known.paths.find(key);
        if (cached != known.paths.end())
        {
            folderPath = cached->second;
            created = false;
            continue;
        }
        if (!ResolveDavChild(dav, known, component, folderPath, created))
            return false;
        known.paths[key] = folderPath;
    }
    return true;
}

CListedCopy DavListingEntry(const std::wstring& folderPath, const CDavEntry& member)
{
    CListedCopy entry;
    entry.title = member.name;
    entry.comparable = !member.collection;
    entry.source = DavMemberPath(folderPath, member.name, false);
    entry.size = member.size;
    entry.checksum = member.checksums;
    return entry;
}

bool ChecksumsMatch(const CListedCopy& copy, const std::string& md5Hex, const std::string& sha1Hex)
{
    std::wstring sha1 = ChecksumOf(copy.checksum, L"SHA1");
    std::wstring md5 = ChecksumOf(copy.checksum, L"MD5");
    if (sha1.empty() && md5.empty())
        return false;
    return (sha1.empty() || EqualsNoCase(sha1, ToWide(sha1Hex.c_str(), -1, CP_ACP))) &&
           (md5.empty() || EqualsNoCase(md5, ToWide(md5Hex.c_str(), -1, CP_ACP)));
}
