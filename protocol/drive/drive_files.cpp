#include "protocol/drive/drive_files.h"

#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_json.h"
#include "protocol/request/request_text.h"
#include "util/paths.h"
#include "util/text.h"

namespace
{
constexpr wchar_t FILE_FIELDS[] = L"id,name,mimeType,size,md5Checksum,trashed,appProperties,"
                                  L"shortcutDetails(targetId,targetMimeType),webViewLink";

CDriveFile FileOf(const nlohmann::json& value)
{
    CDriveFile file;
    file.id = JsonText(value, "id");
    file.name = JsonText(value, "name");
    file.mimeType = JsonText(value, "mimeType");
    file.size = JsonInteger(value, "size");
    file.md5Checksum = JsonText(value, "md5Checksum");
    file.webViewLink = JsonText(value, "webViewLink");
    if (!value.is_object())
        return file;
    file.trashed = value.value("trashed", false) == true;
    file.tag = ReadUploadTag(value.value("appProperties", nlohmann::json::object()));
    nlohmann::json shortcut = value.value("shortcutDetails", nlohmann::json::object());
    file.shortcutTargetId = JsonText(shortcut, "targetId");
    file.shortcutTargetType = JsonText(shortcut, "targetMimeType");
    return file;
}

// A 200 reply for the caller to read; anything else becomes the job's result.
bool CallForJson(CDriveContext& drive, const CDriveRequest& request, CDriveReply& reply)
{
    if (!CallDrive(drive, request, reply))
        return false;
    if (reply.status == 200)
        return true;
    ReplyFailureToResult(drive, reply);
    return false;
}

std::wstring FileIdPath(const std::wstring& id)
{
    return std::wstring(DRIVE_FILES_PATH) + L"/" + FromUtf8(UrlEncode(id)) + L"?fields=" +
           FromUtf8(UrlEncode(FileFields()));
}
} // namespace

bool SameMd5(const std::wstring& serviceMd5, const std::wstring& localMd5Hex)
{
    return !serviceMd5.empty() && EqualsNoCase(serviceMd5, localMd5Hex);
}

std::wstring QuoteFilterValue(const std::wstring& value)
{
    std::wstring quoted = L"'";
    for (wchar_t c : value)
    {
        // Without the backslash a quote in the value would end it early and break the filter: it's
        // becomes 'it\'s'.
        if (c == L'\'' || c == L'\\')
            quoted += L'\\';
        quoted += c;
    }
    return quoted + L"'";
}

std::wstring FoldersInFilter(const std::wstring& parentId)
{
    return QuoteFilterValue(parentId) + L" in parents and (mimeType = " + QuoteFilterValue(DRIVE_FOLDER_TYPE) +
           L" or mimeType = " + QuoteFilterValue(DRIVE_SHORTCUT_TYPE) + L") and trashed = false";
}

std::wstring FilesInFilter(const std::wstring& parentId)
{
    // Everything that is not a folder matches, including the service's own documents, which have
    // no size or MD5.
    return QuoteFilterValue(parentId) + L" in parents and mimeType != " + QuoteFilterValue(DRIVE_FOLDER_TYPE) +
           L" and trashed = false";
}

std::wstring FileFields()
{
    return FILE_FIELDS;
}

std::wstring FileListPath(const std::wstring& filter, const std::wstring& pageToken)
{
    std::string query;
    AppendFormField(query, L"q", filter);
    AppendFormField(query, L"fields", std::wstring(L"nextPageToken,files(") + FILE_FIELDS + L")");
    AppendFormField(query, L"pageSize", IntToText(DRIVE_PAGE_SIZE));
    AppendFormField(query, L"orderBy", L"createdTime");
    AppendFormField(query, L"spaces", L"drive");
    if (!pageToken.empty())
        AppendFormField(query, L"pageToken", pageToken);
    return std::wstring(DRIVE_FILES_PATH) + L"?" + FromUtf8(query);
}

bool ParseFile(const std::string& body, CDriveFile& file)
{
    nlohmann::json reply = ParseJson(body);
    file = FileOf(reply);
    // A file without an id cannot be addressed in later calls, so such a reply counts as
    // unreadable.
    return !file.id.empty();
}

bool ParseFileList(const std::string& body, std::vector<CDriveFile>& files, std::wstring& nextPageToken)
{
    // Cleared before parsing, so that a page that cannot be read does not leave the previous
    // page's token with the caller.
    nextPageToken.clear();
    nlohmann::json reply = ParseJson(body);
    if (!reply.is_object())
        return false;
    auto list = reply.find("files");
    // A page may be empty, and then the service may leave the list out.
    if (list != reply.end() && !list->is_array())
        return false;
    if (list != reply.end())
    {
        for (const nlohmann::json& value : *list)
        {
            CDriveFile file = FileOf(value);
            // Entries without an id are skipped, and the rest of the page still counts.
            if (!file.id.empty())
                files.push_back(file);
        }
    }
    // Read even when the page held no files, because an empty page can still be followed by
    // another.
    nextPageToken = JsonText(reply, "nextPageToken");
    return true;
}

bool ParseAbout(const std::string& body, CDriveAbout& about)
{
    about = {};
    nlohmann::json reply = ParseJson(body);
    if (!reply.is_object())
        return false;
    about.emailAddress = JsonText(reply.value("user", nlohmann::json::object()), "emailAddress");
    auto formats = reply.find("importFormats");
    if (formats != reply.end() && formats->is_object())
    {
        for (const auto& [source, targets] : formats->items())
        {
            // The source type gets its entry before the targets are checked, so a type with no
            // usable targets is present with an empty list.
            std::vector<std::wstring>& list = about.importFormats[FromUtf8(source)];
            if (targets.is_array())
                for (const nlohmann::json& target : targets)
                    if (target.is_string())
                        list.push_back(FromUtf8(target.get<std::string>()));
        }
    }
    auto sizes = reply.find("maxImportSizes");
    if (sizes != reply.end() && sizes->is_object())
    {
        for (const auto& [type, size] : sizes->items())
            about.maxImportSizes[FromUtf8(type)] = JsonIntegerValue(size);
    }
    // The address is required. Missing formats or sizes merely leave their maps empty.
    return !about.emailAddress.empty();
}

// On failure files keeps what earlier pages appended, so a caller must not take it for a complete
// listing.
bool ListFiles(CDriveContext& drive, const std::wstring& filter, std::vector<CDriveFile>& files)
{
    std::wstring pageToken;
    // The empty token asks for the first page, so at least one request goes out. ParseFileList
    // then replaces the token, and the loop ends when a page brings none.
    do
    {
        CDriveRequest request;
        request.host = drive.endpoints.apiHost;
        request.path = FileListPath(filter, pageToken);
        CDriveReply reply;
        if (!CallForJson(drive, request, reply))
            return false;
        if (!ParseFileList(reply.body, files, pageToken))
            return UnreadableReply(drive);
    } while (!pageToken.empty());
    return true;
}

bool GetAbout(CDriveContext& drive, CDriveAbout& about)
{
    CDriveRequest request;
    request.host = drive.endpoints.apiHost;
    // Drive's about call insists on a list of fields. The list is encoded because it contains
    // parentheses and commas.
    request.path = std::wstring(DRIVE_ABOUT_PATH) + L"?fields=" +
                   FromUtf8(UrlEncode(L"user(emailAddress),importFormats,maxImportSizes"));
    CDriveReply reply;
    if (!CallForJson(drive, request, reply))
        return false;
    if (!ParseAbout(reply.body, about))
        return UnreadableReply(drive);
    return true;
}

bool GetFile(CDriveContext& drive, const std::wstring& id, CDriveFile& file, bool& found)
{
    found = false;
    CDriveRequest request;
    request.host = drive.endpoints.apiHost;
    request.path = FileIdPath(id);
    CDriveReply reply;
    if (!CallDrive(drive, request, reply))
        return false;
    if (reply.status == 404)
        return true;
    if (reply.status != 200)
    {
        ReplyFailureToResult(drive, reply);
        return false;
    }
    if (!ParseFile(reply.body, file))
        return UnreadableReply(drive);
    found = true;
    return true;
}

bool TrashFile(CDriveContext& drive, const std::wstring& id)
{
    CDriveRequest request;
    request.verb = L"PATCH";
    request.host = drive.endpoints.apiHost;
    request.path = FileIdPath(id);
    request.headers = JsonContentHeaders();
    request.body = nlohmann::json({{"trashed", true}}).dump();
    CDriveReply reply;
    return CallForJson(drive, request, reply);
}
