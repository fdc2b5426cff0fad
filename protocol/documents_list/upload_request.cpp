#include "protocol/documents_list/upload_request.h"

#include "protocol/documents_list/document_types.h"
#include "protocol/documents_list/documents_service.h"
#include "protocol/documents_list/failures.h"
#include "protocol/documents_list/framing.h"
#include "protocol/documents_list/service_request.h"
#include "protocol/request/retry_policy.h"
#include "util/file_size.h"
#include "util/paths.h"
#include "util/text.h"

#include <fstream>
#include <utility>

std::wstring BuildUploadHeaders(const std::wstring& authToken, const std::wstring& name, const std::wstring& localPath,
                                long long size, bool convert, const std::wstring& docsHost)
{
    std::wstring extension;
    ExtensionOf(localPath, extension);
    std::wstring contentType = GetContentType(extension);
    std::wstring headers = BuildRequestHeaders(authToken, contentType.c_str(), size, docsHost);
    // The service titles a converted document with the Slug minus its last extension; the
    // extra dot keeps the whole file name as the title.
    std::wstring slug = convert ? name + L"." : name;
    headers += HeaderLine(L"Slug", ToWide(UrlEncode(slug).c_str(), -1, CP_ACP));
    return headers;
}

std::wstring UploadPath(const std::wstring& folderId, bool convert)
{
    std::wstring path = FolderPostPath(folderId);
    if (!convert)
        path += L"?convert=false";
    return path;
}

bool UploadFile(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& name,
                const std::wstring& folderId, const std::wstring& localPath, bool convert, std::string& storedEntry)
{
    storedEntry.clear();
    long long size = 0;
    std::filebuf file;
    if (!MeasureFile(localPath, size) || file.open(localPath.c_str(), std::ios::in | std::ios::binary) == nullptr)
    {
        docs.job.result.message = FormatText(L"Error opening file");
        return false;
    }
    // The platform announces a request body's length in 32 bits: a larger file would go out
    // under a wrong length.
    if (size > MAXDWORD)
    {
        docs.job.result.message = FormatText(L"The file is larger than 4 GB and cannot be uploaded");
        return false;
    }
    {
        CLock lock(docs.job.session.lock);
        docs.job.totalBytes = size;
        docs.job.session.bytesSent = 0; // the count of the job's previous request is not this file's
        docs.job.fileInFlight = true;
    }

    CServiceReply reply;
    const std::wstring& docsHost = docs.endpoints.docsHost;
    bool sent =
        SendServiceRequest(docs, docsHost, L"POST", UploadPath(folderId, convert),
                           BuildUploadHeaders(authToken, name, localPath, size, convert, docsHost), &file, size, reply);
    file.close();
    if (!sent)
    {
        if (reply.kind == REQ_BODY_READ_ERROR)
            docs.job.result.message = FormatText(L"Error reading file");
        return false;
    }
    if (reply.status == 200 || reply.status == 201)
    {
        storedEntry = std::move(reply.body);
        return true;
    }
    DescribeFailedReply(reply.body, reply.status, docs.job.result);
    SetFailure(docs.job.result, reply.status == 401 ? FAILURE_ACCOUNT : FAILURE_RETRY_FILE);
    return false;
}
