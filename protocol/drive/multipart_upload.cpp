#include "protocol/drive/multipart_upload.h"

#include "protocol/drive/drive_endpoints.h"
#include "protocol/drive/stored_upload.h"
#include "protocol/request/json_reply.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

namespace
{
// A random boundary that the contents do not hold (RFC 2046, section 5.1.1: base64url's
// letters are among a boundary's characters).
bool NewBoundary(CDriveContext& drive, const std::string& contents, std::string& boundary)
{
    do
    {
        std::wstring random;
        if (!NewUploadId(random))
        {
            drive.job.result.message = FormatText(L"The system's random generator failed");
            return false;
        }
        boundary = "paperlift_" + ToUtf8(random);
    } while (contents.find(boundary) != std::string::npos);
    return true;
}

CDriveRequest MultipartRequest(CDriveContext& drive, const CUploadMetadata& metadata, const std::string& boundary)
{
    CDriveRequest request;
    request.host = drive.endpoints.apiHost;
    request.verb = metadata.fileId.empty() ? L"POST" : L"PATCH";
    std::wstring file = metadata.fileId.empty() ? std::wstring() : L"/" + FromUtf8(UrlEncode(metadata.fileId));
    request.path =
        std::wstring(DRIVE_UPLOAD_PATH) + file + L"?uploadType=multipart&fields=" + FromUtf8(UrlEncode(FileFields()));
    request.headers = HeaderLine(L"Content-Type", L"multipart/related; boundary=" + FromUtf8(boundary));
    return request;
}
} // namespace

std::string MultipartBody(const std::string& metadataJson, const std::wstring& contentType, const std::string& contents,
                          const std::string& boundary)
{
    std::string body;
    body.reserve(contents.size() + metadataJson.size() + 4 * boundary.size() + 128);
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadataJson + "\r\n";
    body += "--" + boundary + "\r\nContent-Type: " + ToUtf8(contentType) + "\r\n\r\n";
    body += contents;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

bool UploadMultipart(CDriveContext& drive, const CUploadMetadata& metadata, const std::string& contents,
                     CUploadSession& session, CDriveFile& stored)
{
    BeginUploadProgress(drive, metadata.size);
    bool found = false;
    if (session.chunkSent && !FindTaggedCopy(drive, metadata, stored, found))
        return false;
    if (!found)
    {
        std::string boundary;
        if (!NewBoundary(drive, contents, boundary))
            return false;
        CDriveRequest request = MultipartRequest(drive, metadata, boundary);
        request.body = MultipartBody(UploadMetadataBody(metadata), metadata.contentType, contents, boundary);
        // The file's bytes come after the metadata part, before the closing boundary line.
        request.fileFrom = static_cast<long long>(request.body.size() - contents.size() - boundary.size() - 8);
        session.chunkSent = true;
        CDriveReply reply;
        if (!CallDrive(drive, request, reply))
            return false;
        // An answer of any kind tells whether the file was stored.
        session.chunkSent = false;
        if (reply.status != 200)
        {
            ReplyFailureToResult(drive, reply);
            return false;
        }
        if (!ParseFile(reply.body, stored))
            return UnreadableReply(drive);
    }
    session = CUploadSession();
    ConfirmUploaded(drive, metadata.size);
    return CheckStoredBytes(drive, metadata, stored);
}
