#include "engine/download_compare.h"

#include "protocol/request/request_failures.h"
#include "util/file_size.h"
#include "util/text.h"

#include <cstring>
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

bool DownloadAndCompare(CServiceJob& job, const std::wstring& host, const std::wstring& path,
                        const std::wstring& headers, const std::wstring& localPath, DWORD& status,
                        std::string& errorBody, bool& identical, const CRequestOptions& options)
{
    identical = false;
    status = 0;
    CContentComparator comparator;
    if (!MeasureFile(localPath, comparator.localSize) ||
        comparator.localFile.open(localPath.c_str(), std::ios::in | std::ios::binary) == nullptr)
    {
        job.result.message = FormatText(L"Error opening file");
        return false;
    }
    DWORD error = 0;
    int kind = REQ_OK;
    bool completed = SendRequest(host, status, job.session, kind, error, CompareChunk, &comparator, L"GET", path,
                                 headers.c_str(), nullptr, 0, job.stopEvent.Get(), options);
    comparator.localFile.close();
    if (completed)
    {
        // Identical only when every local byte was compared and the copy ended right there
        // (the transport fails a reply that ends before its announced length).
        identical = status == 200 && comparator.compared == comparator.localSize;
        errorBody = comparator.errorSink.str();
        return true;
    }
    if (kind == REQ_REPLY_WRITE_ERROR)
    {
        if (comparator.mismatch)
        {
            status = 200;
            return true;
        }
        job.result.message = FormatText(L"Error reading file");
        return false;
    }
    RequestFailureToResult(kind, job.result, job.session);
    return false;
}
