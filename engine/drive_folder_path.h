// Stage 2 of a Drive job: the remote folder path into a folder id, one folder at a time.
#pragma once

#include "engine/service_accounts.h"

#include <string>

// The remote folder path (titles joined by "\", outermost first; empty: the top folder)
// into a folder id. Each folder not yet in folders.paths is looked for among the folders
// directly inside its parent (one filtered listing, every page, in the order of creation):
// the first folder of the name, without regard to case, or else the first shortcut of the
// name to a folder that is not in the trash, whose target is taken. A missing folder is
// created with an id from folders.freeIds (fetched in batches), so that a repeat of its
// creation makes no second one; created tells whether one was. Each resolved or created path
// joins paths, and folderId is only ever the id of the whole path.
bool ResolveDriveFolder(CDriveContext& drive, const std::wstring& remoteFolderPath, CDriveFolders& folders,
                        std::wstring& folderId, bool& created);
