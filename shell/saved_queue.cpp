#include "shell/saved_queue.h"

#include "settings/password.h"
#include "util/base64url.h"
#include "util/scoped.h"
#include "util/text.h"

#include <nlohmann/json.hpp>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{
constexpr int QUEUE_FORMAT = 1;
constexpr size_t WRITE_PIECE = 1 << 20;
// A program that reads the file just then (a backup, a scanner) keeps it from being
// replaced: the write is tried again a little later.
constexpr int WRITE_ATTEMPTS = 5;
constexpr DWORD WRITE_RETRY_MS = 100;

std::wstring QueueFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return std::wstring();
    std::wstring path = std::wstring(folder) + L"\\Paperlift";
    // The result is ignored because the folder normally exists already; if it could not be made,
    // opening the file in it fails and reports that.
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

bool Kept(const CQueueItem& item)
{
    return item.status != ITEM_DONE;
}

// An upload the file's last job left unfinished, to be taken up after a restart. The
// session's address lets anyone upload into the account while the session lasts: it is kept
// protected for the Windows user (DPAPI), like the passwords. Null when it cannot be.
nlohmann::json PendingRecord(const CDrivePendingUpload& pending)
{
    std::vector<BYTE> blob;
    if (!ProtectPassword(pending.session.url, blob))
        return nullptr;
    return {{"session", Base64Encode(std::string(blob.begin(), blob.end()))},
            {"confirmed", pending.session.confirmed},
            {"startedAt", pending.session.startedAt},
            {"chunkSent", pending.session.chunkSent},
            {"account", ToUtf8(pending.account)},
            {"name", ToUtf8(pending.name)},
            {"parentId", ToUtf8(pending.parentId)},
            {"targetType", ToUtf8(pending.targetType)},
            {"fileId", ToUtf8(pending.fileId)},
            {"size", pending.tag.size},
            {"md5", ToUtf8(pending.tag.md5)},
            {"uploadId", ToUtf8(pending.tag.uploadId)}};
}

// One record as JSON text, without a document tree of its own: a write of many thousand
// records costs its thread little and takes little from the window's heap.
void AppendRecord(std::string& text, const CQueueSnapshot& snapshot, const CQueueSnapshot::CRecord& record)
{
    auto quoted = [&](size_t start, size_t length) {
        return nlohmann::json(ToUtf8(snapshot.texts.substr(start, length))).dump();
    };
    text += "{\"path\": " + quoted(record.path, record.pathLength) +
            ", \"baseLength\": " + std::to_string(record.baseLength) + ", \"size\": " + std::to_string(record.size) +
            ", \"status\": " + std::to_string(record.status) + ", \"number\": " + std::to_string(record.number) +
            ", \"statusText\": " + quoted(record.statusText, record.statusTextLength);
    if (record.pending != CQueueSnapshot::NO_PENDING)
    {
        nlohmann::json upload = PendingRecord(snapshot.pending[record.pending]);
        if (!upload.is_null())
            text += ", \"upload\": " + upload.dump();
    }
    text += "}";
}

// Writes the text and empties it.
bool WritePiece(HANDLE file, std::string& text)
{
    DWORD written = 0;
    bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    text.clear();
    return whole;
}

bool ReadWhole(const std::wstring& path, std::string& bytes)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > (64 << 20))
        return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() || (ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

bool IsStatus(int status)
{
    return status == ITEM_PENDING || status == ITEM_STOPPED || status == ITEM_FAILED;
}

// A member of a record, or an empty value for a missing one.
const nlohmann::json& Field(const nlohmann::json& record, const char* name)
{
    // Static, so the returned reference stays valid after the call. Being null, it fails every
    // type test in ReadItems, which makes a missing member the same as one of the wrong type.
    static const nlohmann::json missing;
    auto found = record.find(name);
    return found != record.end() ? *found : missing;
}

std::wstring WideField(const nlohmann::json& record, const char* name)
{
    // get_ref throws when the member is not a string, so the type must be checked before this
    // call.
    return ToWide(Field(record, name).get_ref<const std::string&>().c_str(), -1, CP_UTF8);
}

// A record's unfinished upload (older files have none). One that cannot be read, or whose
// address another Windows user protected, is left behind: the file's next upload starts
// anew.
std::unique_ptr<CDrivePendingUpload> ReadPending(const nlohmann::json& record, const std::wstring& path)
{
    const nlohmann::json& upload = Field(record, "upload");
    if (!upload.is_object() || !Field(upload, "chunkSent").is_boolean())
        return nullptr;
    for (const char* name : {"session", "account", "name", "parentId", "targetType", "fileId", "md5", "uploadId"})
        if (!Field(upload, name).is_string())
            return nullptr;
    for (const char* name : {"confirmed", "startedAt", "size"})
        if (!Field(upload, name).is_number_integer())
            return nullptr;
    std::string blob;
    auto pending = std::make_unique<CDrivePendingUpload>();
    if (!Base64Decode(Field(upload, "session").get<std::string>(), blob) ||
        !UnprotectPassword(std::vector<BYTE>(blob.begin(), blob.end()), pending->session.url) ||
        pending->session.url.empty())
        return nullptr;
    pending->session.confirmed = Field(upload, "confirmed").get<long long>();
    pending->session.startedAt = Field(upload, "startedAt").get<long long>();
    pending->session.chunkSent = Field(upload, "chunkSent").get<bool>();
    pending->localPath = path;
    pending->account = WideField(upload, "account");
    pending->name = WideField(upload, "name");
    pending->parentId = WideField(upload, "parentId");
    pending->targetType = WideField(upload, "targetType");
    pending->fileId = WideField(upload, "fileId");
    pending->tag.size = Field(upload, "size").get<long long>();
    pending->tag.md5 = WideField(upload, "md5");
    pending->tag.uploadId = WideField(upload, "uploadId");
    return pending;
}

// A file that waits or was stopped is in the upload order: one saved without a number, or
// with one beyond any queue, goes behind the others. A failed one without a number stays
// out of the order (it failed for good).
unsigned SavedNumber(const nlohmann::json& record, int status)
{
    uint64_t number = Field(record, "number").get<uint64_t>();
    bool waits = status == ITEM_PENDING || status == ITEM_STOPPED;
    if (number > UINT_MAX || (number == 0 && waits))
        return UINT_MAX;
    return static_cast<unsigned>(number);
}

// The items of a readable file of this format; false for anything else.
bool ReadItems(const std::string& bytes, std::vector<std::unique_ptr<CQueueItem>>& items)
{
    nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    if (!document.is_object() || !Field(document, "format").is_number_integer() ||
        Field(document, "format") != QUEUE_FORMAT || !Field(document, "items").is_array())
        return false;
    for (const nlohmann::json& record : Field(document, "items"))
    {
        if (!record.is_object() || !Field(record, "path").is_string() ||
            !Field(record, "baseLength").is_number_integer() || !Field(record, "size").is_number_integer() ||
            !Field(record, "status").is_number_integer() || !Field(record, "number").is_number_unsigned() ||
            !Field(record, "statusText").is_string())
            return false;
        std::wstring path = WideField(record, "path");
        long long baseLength = Field(record, "baseLength").get<long long>();
        long long status = Field(record, "status").get<long long>();
        if (path.empty() || baseLength < 0 || baseLength > static_cast<long long>(path.size()) ||
            !IsStatus(static_cast<int>(status)) || status != static_cast<int>(status))
            return false;
        auto item = std::make_unique<CQueueItem>(SavedNumber(record, static_cast<int>(status)), path,
                                                 static_cast<int>(baseLength),
                                                 std::max<long long>(Field(record, "size").get<long long>(), -1));
        item->status = static_cast<int>(status);
        item->statusText = WideField(record, "statusText");
        item->pending = ReadPending(record, path);
        items.push_back(std::move(item));
    }
    return true;
}

// Numbers 1, 2, ... without gaps, in the order of the saved numbers.
void Renumber(std::vector<std::unique_ptr<CQueueItem>>& items)
{
    std::vector<CQueueItem*> ordered;
    for (const auto& item : items)
        if (item->queueNumber != 0)
            ordered.push_back(item.get());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const CQueueItem* a, const CQueueItem* b) { return a->queueNumber < b->queueNumber; });
    unsigned number = 0;
    for (CQueueItem* item : ordered)
        item->queueNumber = ++number;
}

CQueueSnapshot SnapshotOf(const CUploadQueue& queue)
{
    CQueueSnapshot snapshot;
    size_t length = 0, kept = 0;
    for (const auto& item : queue.items)
        if (Kept(*item))
        {
            length += item->path.size() + item->statusText.size();
            ++kept;
        }
    snapshot.texts.reserve(length);
    snapshot.records.reserve(kept);
    for (const auto& item : queue.items)
    {
        if (!Kept(*item))
            continue;
        // A file whose job ran when the list was saved waits again after a restart.
        bool running = item->status == ITEM_UPLOADING;
        CQueueSnapshot::CRecord record = {snapshot.texts.size(),
                                          item->path.size(),
                                          0,
                                          0,
                                          item->baseLength,
                                          item->size,
                                          running ? ITEM_PENDING : item->status,
                                          item->queueNumber,
                                          CQueueSnapshot::NO_PENDING};
        if (item->pending && !item->pending->session.url.empty())
        {
            record.pending = snapshot.pending.size();
            snapshot.pending.push_back(*item->pending);
        }
        snapshot.texts += item->path;
        if (!running)
        {
            record.statusText = snapshot.texts.size();
            record.statusTextLength = item->statusText.size();
            snapshot.texts += item->statusText;
        }
        snapshot.records.push_back(record);
    }
    return snapshot;
}

bool WriteSnapshot(const CQueueSnapshot& snapshot)
{
    std::wstring folder = QueueFolder();
    if (folder.empty())
        return false;
    std::wstring path = folder + L"\\queue.json";
    if (snapshot.records.empty())
        return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    std::wstring written = path + L".new";
    {
        CHandle file(
            CreateFileW(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return false;
        // Written record by record in pieces: neither a document tree of the whole list (some
        // 800 bytes per file) nor the whole text (16 MB for 100,000 files) is held at once.
        std::string text = "{\"format\": " + std::to_string(QUEUE_FORMAT) + ", \"items\": [";
        for (const CQueueSnapshot::CRecord& record : snapshot.records)
        {
            text += &record == &snapshot.records.front() ? "\n" : ",\n";
            AppendRecord(text, snapshot, record);
            if (text.size() >= WRITE_PIECE && !WritePiece(file.Get(), text))
                return false;
        }
        text += "\n]}\n";
        if (!WritePiece(file.Get(), text) || !FlushFileBuffers(file.Get()))
            return false;
    }
    return MoveFileExW(written.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
} // namespace

CQueueWriter::~CQueueWriter()
{
    Flush();
}

void CQueueWriter::Save(const CUploadQueue& queue)
{
    CQueueSnapshot snapshot = SnapshotOf(queue);
    CLock lock(section);
    waiting = std::move(snapshot);
    due = true;
    if (writing)
        return;
    // The thread of an earlier write has ended or is ending: it found nothing due.
    if (thread.joinable())
        thread.join();
    writing = true;
    thread = std::thread([this] { Write(); });
}

void CQueueWriter::Write()
{
    for (;;)
    {
        CQueueSnapshot snapshot;
        {
            CLock lock(section);
            if (!due)
            {
                writing = false;
                return;
            }
            snapshot = std::move(waiting);
            due = false;
        }
        for (int attempt = 1; !WriteSnapshot(snapshot) && attempt < WRITE_ATTEMPTS; ++attempt)
            Sleep(WRITE_RETRY_MS);
    }
}

void CQueueWriter::Flush()
{
    if (thread.joinable())
        thread.join();
}

bool CQueueWriter::Busy()
{
    CLock lock(section);
    return writing;
}

int RestoreQueue(CUploadQueue& queue, std::wstring& setAsidePath)
{
    std::wstring folder = QueueFolder();
    std::wstring path = folder + L"\\queue.json";
    if (folder.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return QUEUE_NONE;
    std::string bytes;
    std::vector<std::unique_ptr<CQueueItem>> items;
    if (!ReadWhole(path, bytes) || !ReadItems(bytes, items))
    {
        setAsidePath = folder + L"\\queue.unreadable.json";
        MoveFileExW(path.c_str(), setAsidePath.c_str(), MOVEFILE_REPLACE_EXISTING);
        return QUEUE_SET_ASIDE;
    }
    Renumber(items);
    for (auto& item : items)
        queue.items.push_back(std::move(item));
    return QUEUE_RESTORED;
}
