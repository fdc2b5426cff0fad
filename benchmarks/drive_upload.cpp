// drive_upload HOST CLIENT_ID CLIENT_SECRET REFRESH_TOKEN FILE MD5 [PIECE_SIZE]: one file
// uploaded to the Drive service's top folder by the program's resumable upload
// (UploadResumable: the session's start, then 8 MiB chunks, over the kept-alive connection
// that the transport's requests share), the request bodies and replies in pieces of
// PIECE_SIZE bytes (default the service's 64 KiB). HOST serves the API and the token
// endpoint. The access token is fetched before the clock starts, as a run has it before its
// first upload (and its connection is the one the upload goes on). The stored file's checksum must be MD5.
// Prints one figure line: the seconds of the upload, its bytes, and this process's memory.
#include "benchmarks/bench_support.h"
#include "protocol/drive/drive_request.h"
#include "protocol/drive/resumable_upload.h"
#include "util/text.h"

#include <shlwapi.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 7 && argc != 8)
        FailBenchmark(L"usage: drive_upload HOST CLIENT_ID CLIENT_SECRET REFRESH_TOKEN FILE MD5 [PIECE_SIZE]");
    CServiceJob job;
    CDriveSignIn signIn = {{argv[2], argv[3], argv[4]}};
    CDriveContext drive(job, signIn);
    drive.endpoints = {argv[1], argv[1], argv[1]};
    if (argc == 8)
        drive.pieceSize = static_cast<DWORD>(_wtoi(argv[7]));

    CUploadMetadata metadata;
    metadata.name = PathFindFileNameW(argv[5]);
    metadata.parentId = DRIVE_ROOT_ID;
    metadata.contentType = L"application/octet-stream";
    CHandle file(CreateFileW(argv[5], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !GetFileSizeEx(file.Get(), &size))
        FailBenchmark(L"cannot open the file");
    file.Reset();
    metadata.size = size.QuadPart;
    metadata.tag = {metadata.size, argv[6]};
    if (!NewUploadId(metadata.tag.uploadId))
        FailBenchmark(L"no upload number");

    if (!EnsureAccessToken(drive))
        FailBenchmark(L"no access token: " + job.result.message + L" " + job.result.detail);
    CDriveFile stored;
    CUploadSession session;
    double start = SecondsNow();
    bool uploaded = UploadResumable(drive, metadata, argv[5], session, stored);
    double end = SecondsNow();
    if (!uploaded)
        FailBenchmark(L"the upload failed: " + job.result.message + L" " + job.result.detail);

    CMemoryFigures memory;
    ReadMemoryFigures(GetCurrentProcess(), memory);
    CFigureLine line;
    line.Add("id", stored.id);
    line.Add("bytes", stored.size);
    line.Add("pieceSize", static_cast<long long>(drive.pieceSize));
    line.Add("seconds", end - start);
    line.AddMemory("", memory);
    line.Print();
    return 0;
}
