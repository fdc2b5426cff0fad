#include "protocol/drive/drive_folders.h"

#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_json.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

namespace
{
bool IsIdInUse(const CDriveReply& reply)
{
    CDriveError error;
    return reply.status == 409 && ParseDriveError(reply.body, error) && error.reason == L"fileIdInUse";
}
} // namespace

bool GenerateIds(CDriveContext& drive, std::vector<std::wstring>& ids)
{
    CDriveRequest request;
    request.host = drive.endpoints.apiHost;
    request.path = std::wstring(DRIVE_FILES_PATH) + L"/generateIds?count=" + IntToText(DRIVE_ID_BATCH) +
                   L"&space=drive&type=files&fields=ids";
    CDriveReply reply;
    if (!CallDrive(drive, request, reply))
        return false;
    if (reply.status != 200)
    {
        ReplyFailureToResult(drive, reply);
        return false;
    }
    nlohmann::json list = ParseJson(reply.body).value("ids", nlohmann::json());
    if (!list.is_array() || list.empty())
        return UnreadableReply(drive);
    for (const nlohmann::json& id : list)
    {
        if (!id.is_string() || id.get_ref<const std::string&>().empty())
            return UnreadableReply(drive);
        ids.push_back(FromUtf8(id.get<std::string>()));
    }
    return true;
}

bool CreateFolder(CDriveContext& drive, const std::wstring& name, const std::wstring& parentId, const std::wstring& id,
                  CDriveFile& folder)
{
    nlohmann::json metadata = {{"id", ToUtf8(id)},
                               {"name", ToUtf8(name)},
                               {"mimeType", ToUtf8(DRIVE_FOLDER_TYPE)},
                               {"parents", nlohmann::json::array({ToUtf8(parentId)})}};
    CDriveRequest request;
    request.verb = L"POST";
    request.host = drive.endpoints.apiHost;
    request.path = std::wstring(DRIVE_FILES_PATH) + L"?fields=" + FromUtf8(UrlEncode(FileFields()));
    request.headers = JsonContentHeaders();
    request.body = metadata.dump();
    CDriveReply reply;
    if (!CallDrive(drive, request, reply))
        return false;
    if (IsIdInUse(reply))
    {
        folder = CDriveFile();
        folder.id = id;
        folder.name = name;
        folder.mimeType = DRIVE_FOLDER_TYPE;
        return true;
    }
    if (reply.status != 200)
    {
        ReplyFailureToResult(drive, reply);
        return false;
    }
    if (!ParseFile(reply.body, folder))
        return UnreadableReply(drive);
    return true;
}
