// Where a local file goes in the account: the remote folder path (titles joined by "\",
// outermost first, empty for the top level) worked out from the file's path, the base
// length its batch was queued with, and the mirror-folder settings.
#pragma once

#include <string>
#include <vector>

// Below a mirror folder the path starts at the mirror folder's own name (the longest match
// wins, the first of equal length); outside them it starts at baseLength, so a dropped
// folder is recreated under its own name — or it is empty when rootUpload is on.
std::wstring RemoteFolderPath(const std::wstring& path, int baseLength, bool enableMirrorFolders,
                              const std::vector<std::wstring>& mirrorFolders, bool rootUpload);
