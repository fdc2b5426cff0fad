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
// A copy found to differ with at most this much of its announced body still to come is read
// to its end and thrown away, so that its connection stays for the next request; a longer
// rest is cut off. A new connection costs its TCP and TLS handshakes, three round trips: 150
// ms at 50 ms of round trip, in which a link of 64 Mbit/s carries 1 MiB.
constexpr long long DRAIN_LIMIT = 1 << 20;

struct CContentComparator
{
    std::stringbuf errorSink;
    long long localSize = 0;
    long long compared = 0;
    long long received = 0; // of the body, with the chunk at hand
    std::filebuf localFile;
    bool mismatch = false;
    std::vector<char> buffer;
};

// The copy differs: the rest of its body is read without a look when it is short, else
// the download ends here.
DWORD Differs(CContentComparator& comparator, long long contentLength, DWORD length)
{
    comparator.mismatch = true;
    bool shortRest = contentLength != -1 && contentLength - comparator.received <= DRAIN_LIMIT;
    return shortRest ? length : 0;
}

// Takes a chunk of the server copy and compares it with the local file's bytes at the same
// place; a short count ends the download.
DWORD CompareChunk(DWORD status, long long contentLength, const BYTE* data, DWORD length, void* context)
{
    auto& comparator = *static_cast<CContentComparator*>(context);
    if (status != 200)
        return WriteReplyToStream(status, contentLength, data, length, &comparator.errorSink);
    comparator.received += length;
    if (comparator.mismatch)
        return length;
    // A copy of another size differs: known at once from its length, or when it goes on
    // past the local file's end.
    if ((contentLength != -1 && contentLength != comparator.localSize) ||
        static_cast<long long>(length) > comparator.localSize - comparator.compared)
        return Differs(comparator, contentLength, length);
    comparator.buffer.resize(length);
    if (comparator.localFile.sgetn(comparator.buffer.data(), length) != static_cast<std::streamsize>(length))
        return 0;
    if (memcmp(comparator.buffer.data(), data, length) != 0)
        return Differs(comparator, contentLength, length);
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
        identical = status == 200 && !comparator.mismatch && comparator.compared == comparator.localSize;
        errorBody = comparator.errorSink.str();
        return true;
    }
    // Once the copy is known to differ, a rest that is cut or lost costs only its connection.
    if (comparator.mismatch && kind != REQ_STOPPED)
    {
        status = 200;
        return true;
    }
    if (kind == REQ_REPLY_WRITE_ERROR)
    {
        job.result.message = FormatText(L"Error reading file");
        return false;
    }
    RequestFailureToResult(kind, job.result, job.session);
    return false;
}
