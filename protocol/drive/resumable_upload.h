// A file's upload to the Drive service as a resumable session: the session's start with
// the metadata (a new file, or new content for a file the service has), the chunks that
// each name their byte range, the status query after a cut, and the whole upload that goes
// on where the service says it stands.
//
// Only the start is documented by the service. The rest is an assumption taken from
// secondary sources: PUT chunks with "Content-Range", 308 with "Range: bytes=0-LAST" (no
// Range when nothing arrived), the status query "bytes */TOTAL" with no body, 404 (or 410)
// for a session that ended, 200/201 with the metadata after the last byte, and an empty
// file finished by the status query alone. New content for a file starts with PATCH of the
// file's upload address (documented: the verb of files.update) and is taken to go on as a
// new file's session does. A session is taken to last a week, and to belong to the account
// rather than to the access token it began with, so that a later access token of the
// account (after a restart) takes it up.
#pragma once

#include "protocol/drive/drive_files.h"

#include <string>

// Every chunk but the last must be a multiple of 256 KiB; several MiB keep the round trips
// between chunks a small part of the time.
inline constexpr long long DRIVE_CHUNK_SIZE = 8LL << 20;
// How long the service keeps a session (an assumption; the emulator keeps one as long): an
// older one is not asked where it stands.
inline constexpr long long DRIVE_SESSION_LIFETIME_SECONDS = 7LL * 24 * 60 * 60;

struct CUploadMetadata
{
    std::wstring name;
    std::wstring parentId;
    std::wstring contentType; // the local file's type
    std::wstring targetType;  // one of the service's own types when converting, else empty
    long long size = 0;
    CUploadTag tag;           // the local size and MD5, and the upload's number
    // The file whose content the upload replaces (the service keeps the old content as a
    // revision; name, folder and type stay), empty for a new file.
    std::wstring fileId;
};

// A session as the attempts of one upload hand it on, also across a restart: a retry asks it
// first where it stands instead of starting another upload of the same file. The address
// alone lets anyone upload into the account while the session lasts: it goes to no log and
// no message.
struct CUploadSession
{
    std::wstring url; // empty: none
    // A chunk went out: the session may have stored the file even when it answers that it
    // is gone.
    bool chunkSent = false;
    // The bytes the service last said it holds.
    long long confirmed = 0;
    // When the session began, in seconds since 1970 (UTC).
    long long startedAt = 0;
};

enum
{
    UPLOAD_PART_STORED = 0,  // 308: the service holds the bytes before confirmed
    UPLOAD_FINISHED = 1,     // 200/201: the file exists; its metadata is read
    UPLOAD_SESSION_GONE = 2, // 404/410: the session expired or is unknown; start a new one
    UPLOAD_INTERRUPTED = 3,  // a cut, or an answer that asks for patience: ask where it stands
    UPLOAD_FAILED = 4,       // the job's result says why
};

// The JSON metadata of the session's start, the tag in its appProperties; for new content
// the tag alone, so that the file keeps its name, folder and type.
std::string UploadMetadataBody(const CUploadMetadata& metadata);
// "bytes FIRST-LAST/TOTAL", or "bytes */TOTAL" without bytes (the status query, an empty file).
std::wstring ContentRangeValue(long long offset, long long length, long long total);
// The bytes the service holds from a 308's "Range: bytes=0-LAST" (LAST + 1), 0 without the
// header. False for any other form.
bool ParseStoredRange(bool present, const std::wstring& range, long long& stored);

// A new session for the upload in session: the reply's Location (an https address on the API
// host) and the time it began.
bool StartUploadSession(CDriveContext& drive, const CUploadMetadata& metadata, CUploadSession& session);

// The whole upload, chunk by chunk, in the session given (a retry's: its status is asked
// first) or a new one; sets the job's totalBytes (under the session lock) first, its
// bytesConfirmed to what the service holds, and marks the chunks in flight, whose bytes are
// the only ones the transport counts as the file's. After a cut or a patience answer it waits
// (the shared back-off, or the reply's Retry-After) and goes on from what the service holds.
// A session that is gone after a chunk went out may have stored the file: the copy with the
// upload's number is looked for before a new session starts; so is one older than the
// service keeps sessions, which is not asked. Unless converting, the stored file's size and
// MD5 must be the tag's; otherwise the file fails with "The service stored different bytes",
// and a new file's copy is moved to the trash (a file given new content keeps it as its
// latest revision, which the retry's content follows). session is emptied once the upload
// finished, and holds the session a retry takes up otherwise, with the bytes the service
// confirmed.
bool UploadResumable(CDriveContext& drive, const CUploadMetadata& metadata, const std::wstring& localPath,
                     CUploadSession& session, CDriveFile& stored);
