#include "engine/duplicate_check.h"

#include "protocol/failures.h"
#include "protocol/feeds.h"
#include "protocol/framing.h"
#include "protocol/service_request.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
struct CContentComparator
{
    std::stringbuf errorSink;
    long long localSize = 0;
    long long compared = 0;
    std::filebuf localFile;
    bool mismatch = false;
    std::vector<char> buffer;
};

// Takes a chunk of the server copy and compares it with the local file's bytes at the same
// place; a short count ends the download.
DWORD CompareChunk(DWORD status, long long contentLength, const BYTE* data, DWORD length, void* context)
{
    auto& comparator = *static_cast<CContentComparator*>(context);
    if (status != 200)
        return WriteReplyToStream(status, contentLength, data, length, &comparator.errorSink);
    // A copy of another size differs: known at once from its length, or when it goes on
    // past the local file's end.
    if ((contentLength != -1 && contentLength != comparator.localSize) ||
        static_cast<long long>(length) > comparator.localSize - comparator.compared)
    {
        comparator.mismatch = true;
        return 0;
    }
    comparator.buffer.resize(length);
    if (comparator.localFile.sgetn(comparator.buffer.data(), length) != static_cast<std::streamsize>(length))
        return 0;
    if (memcmp(comparator.buffer.data(), data, length) != 0)
    {
        comparator.mismatch = true;
        return 0;
    }
    comparator.compared += length;
    return length;
}

size_t NameHash(const std::wstring& extension, const std::wstring& base)
{
    return std::hash<std::string>()(NoCaseKey(extension) + NoCaseKey(base));
}

void IndexEntry(CFolderListing& listing, size_t position)
{
    const std::wstring& title = listing.entries[position].title;
    std::wstring extension;
    ExtensionOf(title, extension);
    std::wstring base = StripExtension(title);
    listing.byName.emplace(NameHash(extension, base), position);
    // A numbered variant "base_N" belongs to the name before its last "_".
    size_t underscore = base.rfind(L'_');
    if (underscore != std::wstring::npos)
        listing.byName.emplace(NameHash(extension, base.substr(0, underscore)), position);
}

// The positions of the entries that may be copies of the name, in feed order.
std::vector<size_t> Candidates(const CFolderListing& listing, const std::wstring& extension, const std::wstring& base)
{
    std::vector<size_t> positions;
    auto range = listing.byName.equal_range(NameHash(extension, base));
    for (auto it = range.first; it != range.second; ++it)
        positions.push_back(it->second);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}
} // namespace

void IndexListing(CFolderListing& listing)
{
    listing.byName.clear();
    listing.byName.reserve(listing.entries.size() * 2);
    for (size_t i = 0; i < listing.entries.size(); ++i)
        IndexEntry(listing, i);
}

CListedCopy::CListedCopy(CFeedEntry&& entry)
    : title(std::move(entry.title)), comparable(entry.kind == L"file" || entry.kind == L"pdf"),
      contentSrc(std::move(entry.contentSrc)), size(entry.size), md5Checksum(std::move(entry.md5Checksum))
{
}

void AddListedEntry(CFolderListing& listing, CListedCopy entry)
{
    listing.entries.push_back(std::move(entry));
    IndexEntry(listing, listing.entries.size() - 1);
}

const CListedCopy* BestCopy(const CFolderListing& listing, const std::wstring& name, long& number)
{
    std::wstring extension;
    ExtensionOf(name, extension);
    std::wstring base = StripExtension(name);
    number = -1;
    const CListedCopy* best = nullptr;
    for (size_t position : Candidates(listing, extension, base))
    {
        const CListedCopy& entry = listing.entries[position];
        std::wstring entryExtension;
        ExtensionOf(entry.title, entryExtension);
        if (!EqualsNoCase(entryExtension, extension))
            continue;
        long variant = VariantNumber(StripExtension(entry.title), base);
        if (variant > number)
        {
            number = variant;
            best = &entry;
        }
    }
    return best;
}

std::wstring NumberedTitle(const std::wstring& name, long number)
{
    std::wstring extension;
    ExtensionOf(name, extension);
    return StripExtension(name) + L"_" + std::to_wstring(number) + L"." + extension;
}

void AddStoredEntry(CFolderListing& listing, const std::string& reply, const std::wstring& docsHost,
                    const std::wstring& folderId)
{
    if (!listing.known || listing.folderId != folderId)
        return;
    // The upload has succeeded whatever happens here: a reply that cannot be read, or a
    // platform failure while reading it, only costs the next file a fresh listing.
    try
    {
        std::vector<CFeedEntry> stored;
        if (ParseStoredEntry(reply, docsHost, folderId, stored))
        {
            for (CFeedEntry& entry : stored)
                AddListedEntry(listing, CListedCopy(std::move(entry)));
            return;
        }
    }
    catch (...)
    {
    }
    listing = CFolderListing();
}

long VariantNumber(const std::wstring& titleBase, const std::wstring& base)
{
    if (EqualsNoCase(titleBase, base))
        return 0;
    if (titleBase.size() <= base.size() || !StartsWithNoCase(base, titleBase) || titleBase[base.size()] != L'_')
        return -1;
    std::wstring rest = titleBase.substr(base.size() + 1);
    wchar_t* end = nullptr;
    long number = wcstol(rest.c_str(), &end, 10);
    if (rest.empty() || *end != L'\0' || number < 1 || number > 2147483646)
        return -1;
    return number;
}

bool CompareWithServerCopy(CServiceJob& job, const std::wstring& authToken, const std::wstring& contentSrc,
                           const std::wstring& localPath, bool& found)
{
    found = false;
    CContentComparator comparator;
    if (!MeasureFile(localPath, comparator.localSize) ||
        comparator.localFile.open(localPath.c_str(), std::ios::in | std::ios::binary) == nullptr)
    {
        job.result.message = FormatText(L"Error opening file");
        return false;
    }

    std::wstring host, path;
    if (!SplitHttpsUrl(contentSrc, host, path))
    {
        job.result.message = FormatText(L"Error parsing server reply");
        return false;
    }
    // The token goes only to the documents host, whatever host the link names.
    bool onDocsHost = EqualsNoCase(host, job.endpoints.docsHost);
    std::wstring headers = BuildRequestHeaders(onDocsHost ? authToken : std::wstring(), nullptr, 0, host);
    DWORD status = 0, error = 0;
    int kind = REQ_OK;
    bool completed = SendRequest(host, status, job.session, kind, error, CompareChunk, &comparator, L"GET", path,
                                 headers.c_str(), nullptr, 0, job.stopEvent.Get());
    comparator.localFile.close();

    if (completed && status == 200)
    {
        // Identical only when every local byte was compared and the copy ended right there
        // (the transport fails a reply that ends before its announced length).
        found = comparator.compared == comparator.localSize;
        return true;
    }
    if (completed)
    {
        NoteTokenRefusal(job, host, status);
        DescribeFailedReply(comparator.errorSink.str(), status, job.result);
        // The service will not hand this copy out: it cannot be compared, so the file goes up
        // under the next number. A refused token is the exception: the retry logs in again.
        if (status >= 400 && status <= 499 && !job.tokenRefused)
        {
            job.result = CJobResult();
            return true;
        }
        return false;
    }
    if (kind == REQ_REPLY_WRITE_ERROR)
    {
        if (comparator.mismatch)
            return true;
        job.result.message = FormatText(L"Error reading file");
        return false;
    }
    RequestFailureToResult(kind, job.result, job.session);
    return false;
}

bool FindServerCopy(CServiceJob& job, const std::wstring& authToken, const std::wstring& name,
                    const std::wstring& folderId, const std::wstring& localPath, CFolderListing& listing, bool& found,
                    std::wstring& title)
{
    found = false;
    title.clear();
    if (!listing.known || listing.folderId != folderId)
    {
        listing = CFolderListing();
        std::vector<CFeedEntry> entries;
        if (!ListFolderContents(job, authToken, folderId, entries))
            return false;
        for (CFeedEntry& entry : entries)
            listing.entries.emplace_back(std::move(entry));
        IndexListing(listing);
        listing.known = true;
        listing.folderId = folderId;
    }

    long bestNumber = -1;
    const CListedCopy* best = BestCopy(listing, name, bestNumber);
    if (best == nullptr)
        return true;

    if (best->comparable)
    {
        bool identical = false;
        if (!CompareWithServerCopy(job, authToken, best->contentSrc, localPath, identical))
            return false;
        if (identical)
        {
            found = true;
            if (bestNumber > 0)
                title = best->title;
            return true;
        }
    }
    title = NumberedTitle(name, bestNumber + 1);
    return true;
}
