// What both kinds of upload share once the bytes went out: the job's progress counters, the
// copy that an upload whose answer was lost stored (found by the upload's number), and the
// check that the service holds the local file's size and MD5.
#pragma once

#include "protocol/drive/resumable_upload.h"

// Sets the job's totalBytes (under the session lock), nothing confirmed and nothing in flight.
void BeginUploadProgress(CDriveContext& drive, long long total);
// The service holds held bytes of the file; nothing is in flight.
void ConfirmUploaded(CDriveContext& drive, long long held);
// The copy the upload's number tags in its folder, if any.
bool FindTaggedCopy(CDriveContext& drive, const CUploadMetadata& metadata, CDriveFile& stored, bool& found);
// Unless converting, the stored file's size and MD5 must be the tag's; otherwise the file
// fails with "The service stored different bytes", and a new file's copy is moved to the
// trash (a file given new content keeps it as its latest revision, which the retry's content
// follows).
bool CheckStoredBytes(CDriveContext& drive, const CUploadMetadata& metadata, const CDriveFile& stored);
