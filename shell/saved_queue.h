// The files that still wait, were stopped or failed, kept across restarts: a small versioned
// JSON file, "Paperlift\queue.json" in the user's local application data folder, replaced
// whole (written beside it, then moved over it) whenever the list changes and at exit (the
// window gathers the uploads of a running run into one write a second). A file keeps the
// unfinished upload its last job left (a Drive session, its address protected for the
// Windows user), an optional member that older files lack and older programs pass over.
#pragma once

#include "shell/upload_queue.h"

#include <string>

// Nothing left to keep removes the file. False when it could not be written.
bool SaveQueue(const CUploadQueue& queue);

enum
{
    QUEUE_NONE = 0,     // no file: a list of its own
    QUEUE_RESTORED = 1, // its items were appended, numbered 1, 2, ... in their old order
    QUEUE_SET_ASIDE = 2 // unreadable or of a newer format: moved to setAsidePath, nothing appended
};
int RestoreQueue(CUploadQueue& queue, std::wstring& setAsidePath);
