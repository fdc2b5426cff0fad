#include "engine/documents_list_stages.h"

#include "engine/download_compare.h"
#include "engine/remote_folders.h"
#include "engine/upload_job.h"
#include "protocol/documents_list/document_types.h"
#include "protocol/documents_list/failures.h"
#include "protocol/documents_list/framing.h"
#include "protocol/documents_list/login.h"
#include "protocol/documents_list/upload_request.h"
#include "util/paths.h"
#include "util/text.h"

#include <utility>
#include <vector>

namespace
{
CDocumentsContext ContextOf(CUploadJob& job)
{
    return {job, AccountOf<CDocumentsListAccount>(job).endpoints};
}

bool AccountAuthorized(const CUploadJob& job)
{
    return !std::get<CDocumentsListAccount>(job.request.account).authToken.empty();
}

bool Authorize(CUploadJob& job)
{
    CDocumentsListAccount& account = AccountOf<CDocumentsListAccount>(job);
    CDocumentsContext docs = ContextOf(job);
    return Login(docs, account.user, account.password, account.authToken);
}

bool ResolveFolder(CUploadJob& job, bool& created, bool& known)
{
    CDocumentsContext docs = ContextOf(job);
    CFolderTree& tree = FoldersOf<CFolderTree>(job.request.cache);
    known = tree.known;
    return ResolveRemoteFolder(docs, AccountOf<CDocumentsListAccount>(job).authToken, job.request.remoteFolderPath,
                               tree, job.request.folderId, created);
}

bool ListFolder(CUploadJob& job, CFolderListing& listing)
{
    CDocumentsContext docs = ContextOf(job);
    std::vector<CFeedEntry> entries;
    if (!ListFolderContents(docs, AccountOf<CDocumentsListAccount>(job).authToken, job.request.folderId, entries))
        return false;
    for (CFeedEntry& entry : entries)
        listing.entries.push_back(ListedCopyOf(std::move(entry)));
    return true;
}

bool CompareCopy(CUploadJob& job, const CListedCopy& copy, bool& identical)
{
    CDocumentsContext docs = ContextOf(job);
    return CompareWithServerCopy(docs, AccountOf<CDocumentsListAccount>(job).authToken, copy.source,
                                 job.request.localPath, identical);
}

bool Upload(CUploadJob& job, const std::wstring& name)
{
    CDocumentsContext docs = ContextOf(job);
    CJobRequest& request = job.request;
    std::string storedEntry;
    ++job.fileReads;
    if (!UploadFile(docs, AccountOf<CDocumentsListAccount>(job).authToken, name, request.folderId, request.localPath,
                    request.convert, storedEntry))
        return false;
    job.link = AddStoredEntry(request.cache.listing, storedEntry, docs.endpoints.docsHost, request.folderId);
    return true;
}

void DropFolders(CFolderCache& cache)
{
    DropFoldersOf<CFolderTree>(cache, [](CFolderTree& tree) { tree = CFolderTree(); });
}

void DropToken(CServiceAccount& account)
{
    std::get<CDocumentsListAccount>(account).authToken.clear();
}

bool AccountReady(const CServiceAccount& account)
{
    return !std::get<CDocumentsListAccount>(account).user.empty() &&
           !std::get<CDocumentsListAccount>(account).password.empty();
}

std::wstring AccountAddress(const CServiceAccount& account)
{
    return std::get<CDocumentsListAccount>(account).user;
}

bool AcceptsFile(const CServiceAccount& account, const std::wstring& extension, long long size)
{
    // Without a premium account every upload is converted, and the service converts only
    // the listed types up to their limits.
    return std::get<CDocumentsListAccount>(account).premier || IsConvertible(extension, size);
}

bool SameSignIn(const CServiceAccount& current, const CServiceAccount& returned)
{
    return std::get<CDocumentsListAccount>(current).user == std::get<CDocumentsListAccount>(returned).user;
}
} // namespace

const CUploadService DOCUMENTS_LIST_SERVICE = {
    AccountAuthorized, Authorize,    ResolveFolder,  ListFolder,  CompareCopy, Upload, DropFolders,
    DropToken,         AccountReady, AccountAddress, AcceptsFile, SameSignIn,  false};

CListedCopy ListedCopyOf(CFeedEntry&& entry)
{
    CListedCopy copy;
    copy.title = std::move(entry.title);
    copy.comparable = entry.kind == L"file" || entry.kind == L"pdf";
    copy.source = std::move(entry.contentSrc);
    copy.link = std::move(entry.alternateLink);
    return copy;
}

bool CompareWithServerCopy(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& contentSrc,
                           const std::wstring& localPath, bool& found)
{
    found = false;
    std::wstring host, path;
    if (!SplitHttpsUrl(contentSrc, host, path))
    {
        docs.job.result.message = FormatText(L"Error parsing server reply");
        return false;
    }
    // The token goes only to the documents host, whatever host the link names.
    bool onDocsHost = EqualsNoCase(host, docs.endpoints.docsHost);
    std::wstring headers = BuildRequestHeaders(onDocsHost ? authToken : std::wstring(), nullptr, 0, host);
    DWORD status = 0;
    std::string errorBody;
    if (!DownloadAndCompare(docs.job, host, path, headers, localPath, status, errorBody, found))
        return false;
    if (status == 200)
        return true;
    NoteTokenRefusal(docs, host, status);
    DescribeFailedReply(errorBody, status, docs.job.result);
    // The service will not hand this copy out: it cannot be compared, so the file goes up
    // under the next number. A refused token is the exception: the retry logs in again.
    if (status >= 400 && status <= 499 && !docs.job.tokenRefused)
    {
        docs.job.result = CJobResult();
        return true;
    }
    return false;
}

std::wstring AddStoredEntry(CFolderListing& listing, const std::string& reply, const std::wstring& docsHost,
                            const std::wstring& folderId)
{
    bool kept = listing.known && listing.folderId == folderId;
    // The upload has succeeded whatever happens here: a reply that cannot be read, or a
    // platform failure while reading it, only costs the next file a fresh listing.
    try
    {
        std::vector<CFeedEntry> stored;
        if (ParseStoredEntry(reply, docsHost, folderId, stored))
        {
            std::wstring link = stored.empty() ? std::wstring() : stored.front().alternateLink;
            for (CFeedEntry& entry : stored)
                if (kept)
                    AddListedEntry(listing, ListedCopyOf(std::move(entry)));
            return link;
        }
    }
    catch (...)
    {
    }
    if (kept)
        listing = CFolderListing();
    return std::wstring();
}
