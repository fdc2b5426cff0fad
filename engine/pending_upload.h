// An upload that a Drive job left unfinished, for the next job of the same file: what it was
// (the local file with its size and MD5 in the tag, the account, the name, the folder, the
// conversion, the file whose content it replaces), the number it was tagged with, and its
// session. The file's row keeps it from job to job and across restarts (shell/saved_queue.h),
// so that a stopped upload goes on where the service says it stands.
#pragma once

#include "protocol/drive/resumable_upload.h"

#include <string>

struct CDrivePendingUpload
{
    std::wstring localPath;
    std::wstring account; // the address signed in as: a session uploads into its account only
    std::wstring name;
    std::wstring parentId;
    std::wstring targetType;
    std::wstring fileId; // empty for a new file
    CUploadTag tag;
    CUploadSession session;
};
