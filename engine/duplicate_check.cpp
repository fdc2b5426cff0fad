#include "engine/duplicate_check.h"

#include "protocol/failures.h"
#include "protocol/feeds.h"
#include "protocol/framing.h"
#include "protocol/service_request.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

#include <cstring>
#include <cwchar>
#include <fstream>
#include <sstream>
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
} // namespace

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
                    const std::wstring& folderId, const std::wstring& localPath, bool& found, std::wstring& title)
{
    found = false;
    title.clear();
    std::vector<CFeedEntry> entries;
    if (!ListFolderContents(job, authToken, folderId, entries))
        return false;

    std::wstring extension;
    ExtensionOf(name, extension);
    std::wstring base = StripExtension(name);
    long bestNumber = -1;
    const CFeedEntry* best = nullptr;
    for (const CFeedEntry& entry : entries)
    {
        std::wstring entryExtension;
        ExtensionOf(entry.title, entryExtension);
        if (!EqualsNoCase(entryExtension, extension))
            continue;
        long number = VariantNumber(StripExtension(entry.title), base);
        if (number > bestNumber)
        {
            bestNumber = number;
            best = &entry;
        }
    }
    if (best == nullptr)
        return true;

    // Only unconverted copies can be compared with the local bytes.
    if (best->kind == L"file" || best->kind == L"pdf")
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
    title = base + L"_" + std::to_wstring(bestNumber + 1) + L"." + extension;
    return true;
}
