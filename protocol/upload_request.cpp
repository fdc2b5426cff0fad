#include "protocol/upload_request.h"

#include "protocol/document_types.h"
#include "protocol/documents_service.h"
#include "protocol/failures.h"
#include "protocol/framing.h"
#include "protocol/service_request.h"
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

bool UploadFile(CServiceJob& job, const std::wstring& authToken, const std::wstring& name, const std::wstring& folderId,
                const std::wstring& localPath, bool convert, std::string& storedEntry)
{
    storedEntry.clear();
    long long size = 0;
    std::filebuf file;
    if (!MeasureFile(localPath, size) || file.open(localPath.c_str(), std::ios::in | std::ios::binary) == nullptr)
    {
        job.result.message = FormatText(L"Error opening file");
        return false;
    }
    // The platform announces a request body's length in 32 bits: a larger file would go out
    // under a wrong length.
    if (size > MAXDWORD)
    {
        job.result.message = FormatText(L"The file is larger than 4 GB and cannot be uploaded");
        return false;
    }
    {
        CLock lock(job.session.lock);
        job.totalBytes = size;
        job.session.bytesSent = 0; // the count of the job's previous request is not this file's
    }

    CServiceReply reply;
    const std::wstring& docsHost = job.endpoints.docsHost;
    bool sent = SendServiceRequest(job, docsHost, L"POST", UploadPath(folderId, convert),
                                   BuildUploadHeaders(authToken, name, localPath, size, convert, docsHost), &file, size,
                                   reply);
    file.close();
    if (!sent)
    {
        if (reply.kind == REQ_BODY_READ_ERROR)
            job.result.message = FormatText(L"Error reading file");
        return false;
    }
    if (reply.status == 200 || reply.status == 201)
    {
        storedEntry = std::move(reply.body);
        return true;
    }
    DescribeFailedReply(reply.body, reply.status, job.result);
    job.result.code = reply.status == 401 ? JOB_FATAL : JOB_ERROR;
    return false;
}
