/*
 * Cuts the directory part of a local path at a starting offset to get the remote folder path; the
 * offset comes from the longest matching mirror folder, or else from the batch's base length.
 */
#include "engine/remote_path.h"

#include "util/paths.h"

#include <windows.h>

namespace
{
// The longest mirror folder that contains the path (first of equal length), or null.
const std::wstring* FindMirrorFolder(const std::wstring& path, const std::vector<std::wstring>& mirrorFolders)
{
    const std::wstring* best = nullptr;
    for (const std::wstring& folder : mirrorFolders)
    {
        // A backslash must follow the match, so "C:\Doc" does not claim "C:\Docs\a.txt".
        if (folder.empty() || folder.size() >= path.size() || path[folder.size()] != L'\\')
            continue;
        if (lstrcmpiW(path.substr(0, folder.size()).c_str(), folder.c_str()) != 0)
            continue;
        if (best == nullptr || folder.size() > best->size())
            best = &folder;
    }
    return best;
}
} // namespace

std::wstring RemoteFolderPath(const std::wstring& path, int baseLength, bool enableMirrorFolders,
                              const std::vector<std::wstring>& mirrorFolders, bool rootUpload)
{
    size_t start = 0;
    const std::wstring* mirror = enableMirrorFolders ? FindMirrorFolder(path, mirrorFolders) : nullptr;
    if (mirror != nullptr)
    {
        // The mirror folder's own name begins the path: a drive "C:" contributes "C:".
        size_t slash = path.rfind(L'\\', mirror->size() - 1);
        // For the mirror folder "C:\Data\Docs" the last backslash is at 7, so start is 8 and the
        // path begins with "Docs".
        start = slash == std::wstring::npos ? 0 : slash + 1;
    }
    else if (rootUpload)
    {
        return std::wstring();
    }
    else
    {
        start = baseLength > 0 ? static_cast<size_t>(baseLength) : 0;
    }
    std::wstring directory = DirectoryOf(path);
    // A start at or past the directory's end means the top level; substr would throw for one
    // beyond it.
    return start < directory.size() ? directory.substr(start) : std::wstring();
}
