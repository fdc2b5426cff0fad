// One file of the upload queue and the numbering that fixes the upload order.
#pragma once

#include "engine/pending_upload.h"

#include <memory>
#include <string>

enum
{
    ITEM_PENDING = 0,
    ITEM_UPLOADING = 1,
    ITEM_DONE = 2,
    ITEM_STOPPED = 4,
    ITEM_FAILED = 5,
};

struct CQueueItem
{
    CQueueItem(unsigned number, const std::wstring& path, int baseLength, long long size);
    // The name part of path (a queue of many thousand files keeps no copy of it).
    const wchar_t* FileName() const { return path.c_str() + nameStart; }

    int status = ITEM_PENDING;
    // 1 for the item whose job runs or runs next, 2 for the one after it, ...; 0 when the
    // item is not in the upload order (uploaded, failed for good, taken out).
    unsigned queueNumber = 0;
    std::wstring path;
    long long size = -1; // -1: could not be read
    int baseLength = 0;  // where the remote folder path starts in the file's directory
    int nameStart = 0;
    size_t pathKey = 0; // PathKey(path), made once for the duplicate check
    std::wstring statusText;
    int progress = 0; // percent of the body sent while uploading, drawn as a bar behind the status
    // For a failure: what it means and what to do (a text of shell/failure_help), else null.
    const wchar_t* help = nullptr;
    // Of a file uploaded or matched: its page (or address) at the service, empty for none.
    std::wstring link;
    // The upload its last job left unfinished (a stopped or failed Drive upload with its
    // session), which the file's next job takes up; null for none.
    std::unique_ptr<CDrivePendingUpload> pending;
};

// A hash of the path's case-insensitive sort key: equal for paths that differ only in case.
size_t PathKey(const std::wstring& path);
// Kilobytes rounded up, e.g. "3 K" for 2,049 bytes.
std::wstring FormatSizeText(long long size);
// The number column: the queue number, or "*" for 0.
std::wstring NumberText(const CQueueItem& item);
