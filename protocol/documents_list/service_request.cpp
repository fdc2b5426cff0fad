#include "protocol/documents_list/service_request.h"

#include "protocol/documents_list/failures.h"
#include "util/paths.h"

#include <sstream>

bool SendServiceRequest(CDocumentsContext& docs, const std::wstring& host, const wchar_t* verb,
                        const std::wstring& path, const std::wstring& headers, std::streambuf* body,
                        long long bodyLength, CServiceReply& reply)
{
    std::stringbuf collected;
    DWORD error = 0;
    bool sent = SendRequest(host, reply.status, docs.job.session, reply.kind, error, WriteReplyToStream, &collected,
                            verb, path, headers.c_str(), body, bodyLength, docs.job.stopEvent.Get());
    reply.body = collected.str();
    if (!sent)
        RequestFailureToResult(reply.kind, docs.job.result, docs.job.session);
    else
        NoteTokenRefusal(docs, host, reply.status);
    return sent;
}

void NoteTokenRefusal(CDocumentsContext& docs, const std::wstring& host, DWORD status)
{
    if (status == 401 && EqualsNoCase(host, docs.endpoints.docsHost))
        docs.job.tokenRefused = true;
}
