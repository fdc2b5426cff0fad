// Creating a folder so that a repeat cannot make a second one: the folder is created with an
// id the service handed out beforehand (files.generateIds), so that a creation whose answer
// was lost or refused after it was carried out, and that is therefore sent again, meets the
// folder it made instead of making another.
#pragma once

#include "protocol/drive/drive_files.h"

#include <string>
#include <vector>

// How many ids one request asks for: a run creates its folders from one batch of them.
inline constexpr int DRIVE_ID_BATCH = 10;

// Appends ids for new files.
bool GenerateIds(CDriveContext& drive, std::vector<std::wstring>& ids);
// The folder of that id and name inside the parent. The service refuses a second creation
// with the id as "in use" (409 fileIdInUse, an assumption from public reports): an id
// handed out to this client alone is in use only through an earlier try of this creation, so
// that answer means the folder is there.
bool CreateFolder(CDriveContext& drive, const std::wstring& name, const std::wstring& parentId, const std::wstring& id,
                  CDriveFile& folder);
