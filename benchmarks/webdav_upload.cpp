// webdav_upload URL USER PASSWORD FILE: one upload job through the engine to a WebDAV
// server, run as the main window runs it (the top level, so no folder stage's request; its
// copy check lists the folder; the job's stage read every millisecond until the upload
// starts). Prints one figure line: the outcome, the whole job's seconds, the seconds from
// the upload stage's start to the job's end, and this process's memory.
//
// webdav_upload URL USER PASSWORD --folder DIR: every file of DIR, one job after another into
// the remote folder of DIR's name, the folder and the listing handed from job to job as the
// run hands them. Prints the files, the jobs' total seconds and the memory.
#include "benchmarks/bench_support.h"
#include "engine/upload_job.h"
#include "util/paths.h"

#include <objbase.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr DWORD STAGE_POLL_MS = 1;

struct CTimedJob
{
    CJobOutcome outcome;
    double seconds = 0;
    double uploadSeconds = 0;
};

CTimedJob RunOneJob(CUploadJob& job, CJobRequest request)
{
    CTimedJob timed;
    double start = SecondsNow(), uploadStart = 0;
    if (!job.StartJob(std::move(request)))
        FailBenchmark(L"the worker thread was not created");
    MSG message;
    while (!PeekMessageW(&message, job.hwndNotify, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE))
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, STAGE_POLL_MS, QS_POSTMESSAGE);
        if (uploadStart == 0 && job.stage == STAGE_UPLOADING)
            uploadStart = SecondsNow();
    }
    double end = SecondsNow();
    job.FinishJob(timed.outcome, false);
    timed.seconds = end - start;
    timed.uploadSeconds = uploadStart == 0 ? 0.0 : end - uploadStart;
    if (timed.outcome.result.code != JOB_DONE)
        FailBenchmark(L"a job failed: " + timed.outcome.result.message + L" " + timed.outcome.result.detail);
    return timed;
}

std::vector<std::wstring> FilesOf(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        FailBenchmark(L"cannot list " + folder);
    do
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(folder + L"\\" + entry.cFileName);
    while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(files.begin(), files.end());
    return files;
}

void PrintFigures(CFigureLine& line)
{
    CMemoryFigures memory;
    ReadMemoryFigures(GetCurrentProcess(), memory);
    line.AddMemory("", memory);
    line.Print();
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool folder = argc == 6 && wcscmp(argv[4], L"--folder") == 0;
    if (argc != 5 && !folder)
        FailBenchmark(L"usage: webdav_upload URL USER PASSWORD FILE | --folder DIR");
    CoInitialize(nullptr);
    CWebDavAccount account{{}, argv[2], argv[3]};
    if (ParseDavAddress(argv[1], account.endpoint) != DAV_ADDRESS_OK)
        FailBenchmark(L"not a WebDAV address");
    CUploadJob& job = GetUploadJob();
    job.hwndNotify = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);

    CFigureLine line;
    if (!folder)
    {
        CJobRequest request;
        request.account = account;
        request.localPath = argv[4];
        CTimedJob timed = RunOneJob(job, std::move(request));
        line.Add("stage", static_cast<long long>(timed.outcome.stage));
        line.Add("seconds", timed.seconds);
        line.Add("uploadSeconds", timed.uploadSeconds);
        PrintFigures(line);
        return 0;
    }
    std::vector<std::wstring> files = FilesOf(argv[5]);
    CFolderCache cache;
    std::wstring folderId;
    double seconds = 0;
    for (const std::wstring& path : files)
    {
        CJobRequest request;
        request.account = account;
        request.localPath = path;
        request.remoteFolderPath = FileNameOf(argv[5]);
        request.folderId = folderId;
        request.cache = std::move(cache);
        CTimedJob timed = RunOneJob(job, std::move(request));
        seconds += timed.seconds;
        folderId = timed.outcome.folderId;
        cache = std::move(timed.outcome.cache);
    }
    line.Add("files", static_cast<long long>(files.size()));
    line.Add("seconds", seconds);
    PrintFigures(line);
    return 0;
}
