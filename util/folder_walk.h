// The depth-first walk over a folder that hands every file to a callback.
#pragma once

#include <string>

struct CFolderWalk
{
    // A non-zero result continues the walk. size is the one the folder's listing gives.
    int (*callback)(void* context, const std::wstring& path, long long size);
    void* context;
    int recurse;
};

// A folder that cannot be listed counts as empty; links to folders are passed over.
void WalkFolder(const std::wstring& folder, const CFolderWalk& walk);
