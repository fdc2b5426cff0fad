/*
 * Fills in, for Documents List and for Drive, what the shared tests need to know: how to create
 * folders and documents in the emulator, which digest it stores, and how the service's requests
 * read in the log. The values are positional, so a member added or moved in CServiceCase needs the
 * same change in both tables. The lambdas become plain function pointers and therefore capture
 * nothing; the emulator is passed to them.
 */
#include "tests/engine/service_cases.h"

#include "protocol/drive/drive_files.h"
#include "protocol/request/request_text.h"
#include "util/text.h"

namespace
{
// Widens character by character without decoding, which is right for ASCII ids only.
std::wstring Wide(const std::string& id)
{
    return std::wstring(id.begin(), id.end());
}

// The field of the first item of the title; empty without one.
std::string FieldOfNamed(const CJson& items, const char* titleField, const wchar_t* title, const char* field)
{
    // The title must match exactly, letter case included, unlike a job's own search for a copy.
    for (const CJson& item : items.AsArray())
        if (item[titleField].AsWide() == title)
            return item[field].AsString();
    return std::string();
}

// %3A is the encoded colon after "folder"; the bare folder id is appended to it.
const std::string FOLDER_FEED = "/feeds/default/private/full/folder%3A";
} // namespace

// Copies are compared by downloading: one comparison costs one download. The authorizing stall has
// withToken false because a job that already has a token skips that stage.
const CServiceCase DOCUMENTS_LIST_CASE = {
    "DocumentsList",
    [](const CEmulator& emulator, const wchar_t* title, const std::wstring& parentId) {
        return Wide(emulator.CreateFolder(EMULATOR_ACCOUNT, title, Narrow(parentId)));
    },
    [](const CEmulator& emulator, const wchar_t* title, const std::wstring& folderId, const std::string& bytes,
       bool converted) {
        // Converted or not, the document gets the same bytes and content type here; only its kind
        // differs.
        emulator.CreateDocument(EMULATOR_ACCOUNT, title, converted ? "document" : "file", Narrow(folderId),
                                "application/msword", bytes);
    },
    &UploadJobTest::DocumentsListAccount,
    [](const CEmulator& emulator, const wchar_t* title) {
        return FieldOfNamed(emulator.State(EMULATOR_ACCOUNT)["documents"], "title", title, "sha256");
    },
    Sha256Hex,
    [](const CEmulator& emulator) { return emulator.State(EMULATOR_ACCOUNT)["documents"].Size(); },
    [](const std::wstring& folderId) { return "GET " + FOLDER_FEED + Narrow(folderId) + "/contents"; },
    "GET ",
    "/contents",
    [](const std::wstring& folderId) { return "POST " + FOLDER_FEED + Narrow(folderId) + "/contents?convert=false"; },
    1,
    "/download/",
    1,
    CJson::Object{{"method", "POST"}, {"path", "contents"}, {"status", 503}},
    {
        {STAGE_AUTHORIZING, "ClientLogin", false, CJson::Object{{"path", "ClientLogin"}, {"delay", 30}}},
        {STAGE_FOLDERS, "-/folder", true, CJson::Object{{"path", "-/folder"}, {"delay", 30}}},
        {STAGE_DUPLICATE_CHECK, "contents", true, CJson::Object{{"path", "contents"}, {"delay", 30}}},
        {STAGE_UPLOADING, "POST /feeds", true,
         CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 30}}},
    },
};

// The listing already carries size and MD5, so a comparison costs no download here.
const CServiceCase DRIVE_CASE = {
    "Drive",
    [](const CEmulator& emulator, const wchar_t* title, const std::wstring& parentId) {
        // The top level has a name of its own in Drive, "root", where the other service takes an
        // empty id.
        return Wide(emulator.CreateDriveFile(EMULATOR_ACCOUNT, title, FOLDER_TYPE,
                                             parentId.empty() ? "root" : Narrow(parentId)));
    },
    [](const CEmulator& emulator, const wchar_t* title, const std::wstring& folderId, const std::string& bytes,
       bool converted) {
        // A converted document is stored without bytes, so it has no content to compare.
        emulator.CreateDriveFile(EMULATOR_ACCOUNT, title, converted ? DOCUMENT_TYPE : L"application/msword",
                                 Narrow(folderId), converted ? "" : bytes);
    },
    &UploadJobTest::DriveAccount,
    [](const CEmulator& emulator, const wchar_t* title) {
        return FieldOfNamed(DriveFiles(emulator), "name", title, "md5");
    },
    Md5Hex,
    [](const CEmulator& emulator) {
        // Drive returns folders and documents in one list, so folders are left out by their type:
        // one folder holding two documents counts as 2.
        size_t documents = 0;
        CJson files = DriveFiles(emulator);
        for (const CJson& file : files.AsArray())
            documents += file["mimeType"].AsWide() != FOLDER_TYPE ? 1 : 0;
        return documents;
    },
    [](const std::wstring& folderId) { return "GET /" + ToUtf8(FileListPath(FilesInFilter(folderId), L"")); },
    "GET /drive/v3/files?",
    "mimeType%20%21%3D",
    [](const std::wstring&) {
        // The folder does not appear in the request line, so the parameter is ignored and the text
        // is the same for every folder.
        return "POST /upload/drive/v3/files?uploadType=multipart&fields=" + UrlEncode(FileFields());
    },
    1, // the metadata and the bytes in one request
    "alt=media",
    0, // the listing's size and MD5 suffice
    CJson::Object{{"method", "POST"}, {"path", "^/upload"}, {"status", 400}},
    {
        {STAGE_AUTHORIZING, "POST /token", false, CJson::Object{{"path", "^/token"}, {"delay", 30}}},
        {STAGE_FOLDERS, "mimeType%20%3D", true, CJson::Object{{"path", "mimeType%20%3D"}, {"delay", 30}}},
        {STAGE_DUPLICATE_CHECK, "mimeType%20%21%3D", true, CJson::Object{{"path", "mimeType%20%21%3D"}, {"delay", 30}}},
        {STAGE_UPLOADING, "POST /upload", true, CJson::Object{{"path", "^/upload"}, {"delay", 30}}},
    },
};

// Holds addresses, so a test parameter is a pointer to the shared constant and not a copy of it.
const CServiceCase* const SERVICE_CASES[2] = {&DOCUMENTS_LIST_CASE, &DRIVE_CASE};

// googletest puts this into the test's name, so each `name` must be unique and consist of ASCII
// letters, digits and underscores.
std::string ServiceName(const testing::TestParamInfo<const CServiceCase*>& info)
{
    return info.param->name;
}
