#include "engine/drive_folder_path.h"

#include "protocol/drive/drive_folders.h"
#include "util/paths.h"

#include <vector>

namespace
{
// A shortcut's target when it is a folder still there and not in the trash; empty otherwise.
bool FollowShortcut(CDriveContext& drive, const CDriveFile& shortcut, std::wstring& folderId)
{
    folderId.clear();
    if (shortcut.shortcutTargetType != DRIVE_FOLDER_TYPE || shortcut.shortcutTargetId.empty())
        return true;
    CDriveFile target;
    bool found = false;
    if (!GetFile(drive, shortcut.shortcutTargetId, target, found))
        return false;
    if (found && target.mimeType == DRIVE_FOLDER_TYPE && !target.trashed)
        folderId = target.id;
    return true;
}

// The folder of the name inside the parent: a real folder first, then a shortcut's target.
bool FindFolder(CDriveContext& drive, const std::wstring& parentId, const std::wstring& name, std::wstring& folderId)
{
    folderId.clear();
    std::vector<CDriveFile> listed;
    if (!ListFiles(drive, FoldersInFilter(parentId), listed))
        return false;
    for (const CDriveFile& file : listed)
        if (file.mimeType == DRIVE_FOLDER_TYPE && EqualsNoCase(file.name, name))
        {
            folderId = file.id;
            return true;
        }
    for (const CDriveFile& file : listed)
    {
        if (file.mimeType != DRIVE_SHORTCUT_TYPE || !EqualsNoCase(file.name, name))
            continue;
        if (!FollowShortcut(drive, file, folderId))
            return false;
        if (!folderId.empty())
            return true;
    }
    return true;
}

bool MakeFolder(CDriveContext& drive, CDriveFolders& folders, const std::wstring& name, const std::wstring& parentId,
                std::wstring& folderId)
{
    if (folders.freeIds.empty() && !GenerateIds(drive, folders.freeIds))
        return false;
    // An id tried once is never given to another folder: the try may have made its folder.
    std::wstring id = folders.freeIds.back();
    folders.freeIds.pop_back();
    CDriveFile made;
    if (!CreateFolder(drive, name, parentId, id, made))
        return false;
    folderId = made.id;
    return true;
}
} // namespace

bool ResolveDriveFolder(CDriveContext& drive, const std::wstring& remoteFolderPath, CDriveFolders& folders,
                        std::wstring& folderId, bool& created)
{
    created = false;
    folderId.clear();
    std::vector<std::wstring> components;
    if (!remoteFolderPath.empty())
        SplitPath(remoteFolderPath, components);
    std::wstring path;
    std::wstring parentId = DRIVE_ROOT_ID;
    for (const std::wstring& component : components)
    {
        path += path.empty() ? component : L"\\" + component;
        std::string key = NoCaseKey(path);
        auto known = folders.paths.find(key);
        std::wstring id = known != folders.paths.end() ? known->second : std::wstring();
        // Inside a folder created just now there is nothing to look for.
        if (id.empty() && !created && !FindFolder(drive, parentId, component, id))
            return false;
        if (id.empty())
        {
            // Folders created before a failure stay; the next attempt finds them.
            if (!MakeFolder(drive, folders, component, parentId, id))
                return false;
            created = true;
        }
        folders.paths[key] = id;
        parentId = id;
    }
    folderId = parentId;
    return true;
}
