#include "protocol/webdav/dav_request.h"

#include "protocol/request/request_failures.h"
#include "protocol/request/request_text.h"
#include "protocol/webdav/multistatus.h"
#include "util/base64url.h"
#include "util/file_range.h"
#include "util/text.h"
#include "xml/xml.h"

#include <cwchar>
#include <sstream>

namespace
{
// The error body of the server library behind Nextcloud and ownCloud (an assumption taken
// from the replies that library writes): <d:error> with an <s:message> in this namespace.
constexpr wchar_t SABRE_NAMESPACE[] = L"http://sabredav.org/ns";

std::wstring ServerMessage(const std::string& body)
{
    CXmlDocument doc;
    if (!LoadXml(doc, body) || GetLocalName(doc.root) != L"error" || GetNamespaceUri(doc.root) != DAV_NAMESPACE)
        return std::wstring();
    for (const CXmlElement& child : Children(doc.root))
        if (GetLocalName(child) == L"message" && GetNamespaceUri(child) == SABRE_NAMESPACE)
            return GetText(child);
    return std::wstring();
}

std::wstring DavStatusText(DWORD status)
{
    if (status == 507)
        return FormatText(L"Insufficient storage on the server");
    return HttpStatusText(status);
}
} // namespace

std::wstring BasicAuthorization(const std::wstring& user, const std::wstring& password)
{
    std::string credentials = Base64Encode(ToUtf8(user + L":" + password));
    return HeaderLine(L"Authorization", L"Basic " + std::wstring(credentials.begin(), credentials.end()));
}

CRequestOptions DavRequestOptions(const CDavContext& dav)
{
    CRequestOptions options;
    options.pieceSize = dav.pieceSize;
    options.followRedirects = false;
    options.secure = dav.endpoint.secure;
    return options;
}

namespace
{
bool SendOnce(CDavContext& dav, const CDavRequest& request, CDavReply& reply)
{
    reply = {};
    std::wstring headers = request.headers + dav.authorization;
    std::stringbuf memory(request.body);
    CFileRange file;
    std::streambuf* body = &memory;
    long long length = static_cast<long long>(request.body.size());
    if (!request.filePath.empty())
    {
        if (!file.Open(request.filePath, 0))
        {
            dav.job.result.code = JOB_ERROR;
            dav.job.result.message = FormatText(L"Error opening file");
            return false;
        }
        body = &file;
        length = request.fileLength;
    }
    std::stringbuf collected;
    DWORD error = 0;
    bool sent = SendRequest(dav.endpoint.host, reply.status, dav.job.session, reply.kind, error, WriteReplyToStream,
                            &collected, request.verb, request.path, headers.c_str(), length > 0 ? body : nullptr,
                            length, dav.job.stopEvent.Get(), DavRequestOptions(dav));
    reply.body = collected.str();
    return sent;
}
} // namespace

bool SendDavRequest(CDavContext& dav, const CDavRequest& request, CDavReply& reply)
{
    bool sent = SendOnce(dav, request, reply);
    // Servers close a kept-alive connection that waits a few seconds (Apache after five),
    // and the platform then ends the next request on it before any reply. The transport
    // sends an idempotent request with a body it can rewind once more; a file's body it
    // cannot rewind, and MKCOL it does not count as idempotent, though here both may go
    // again: a PUT never replaces a file, a repeated MKCOL finds its folder made.
    bool repeatable = !request.filePath.empty() || wcscmp(request.verb, L"MKCOL") == 0;
    if (!sent && repeatable && reply.kind == REQ_NETWORK_ERROR &&
        dav.job.session.lastError == ERROR_HTTP_INVALID_SERVER_RESPONSE)
        sent = SendOnce(dav, request, reply);
    if (!sent)
    {
        RequestFailureToResult(reply.kind, dav.job.result, dav.job.session);
        if (reply.kind == REQ_BODY_READ_ERROR)
            dav.job.result.message = FormatText(L"Error reading file");
    }
    return sent;
}

bool CallDav(CDavContext& dav, const CDavRequest& request, CDavReply& reply)
{
    for (int repeat = 0;; ++repeat)
    {
        if (!SendDavRequest(dav, request, reply))
            return false;
        if (ClassifyDavReply(reply.status) != FAILURE_REPEAT_REQUEST || repeat == dav.policy.requestRepeats)
            return true;
        if (!WaitBeforeRepeat(dav.job, dav.policy, repeat))
            return false;
    }
}

int ClassifyDavReply(DWORD status)
{
    if (status == 401)
        return FAILURE_ACCOUNT;
    if (status == 507)
        return FAILURE_END_RUN;
    if (status == 429 || (status >= 500 && status <= 599))
        return FAILURE_REPEAT_REQUEST;
    return FAILURE_RETRY_FILE;
}

void DavFailureToResult(DWORD status, const std::string& body, CJobResult& result)
{
    SetFailure(result, ClassifyDavReply(status));
    result.message = DavStatusText(status);
    result.detail = ServerMessage(body);
}
