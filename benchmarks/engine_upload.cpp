// engine_upload FILE: one upload job through the engine, run as the main window runs it: the
// account and hosts from the settings (configure_account writes them), no token and no folder
// id (so it logs in and finds the top level), conversion off, the job's stage and percentage
// read every 250 ms, WM_APP_JOBDONE received by a window of this thread. Prints one figure
// line: the outcome, the whole job's seconds, the seconds from the upload stage's start to
// the job's end, and this process's memory.
#include "benchmarks/bench_support.h"
#include "engine/upload_job.h"
#include "settings/settings.h"

#include <objbase.h>

namespace
{
constexpr DWORD PROGRESS_PERIOD_MS = 250;
// Only the stage is read this often, lock-free, to see when the upload starts.
constexpr DWORD STAGE_POLL_MS = 1;
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        FailBenchmark(L"usage: engine_upload FILE");
    CoInitialize(nullptr);
    CSettings& settings = GetSettings();
    settings.Load();

    CUploadJob& job = GetUploadJob();
    job.hwndNotify = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (job.hwndNotify == nullptr)
        FailBenchmark(L"cannot create the notification window");

    double start = SecondsNow();
    CJobRequest request;
    request.account = CDocumentsListAccount{ServiceEndpointsFor(settings.accountHost, settings.docsHost),
                                            settings.googleUser, settings.password};
    request.localPath = argv[1];
    if (!job.StartJob(std::move(request)))
        FailBenchmark(L"the worker thread was not created");
    double uploadStart = 0;
    double nextProgress = start + PROGRESS_PERIOD_MS / 1000.0;
    int lastPercent = 0;
    MSG message;
    while (!PeekMessageW(&message, job.hwndNotify, WM_APP_JOBDONE, WM_APP_JOBDONE, PM_REMOVE))
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, uploadStart == 0 ? STAGE_POLL_MS : PROGRESS_PERIOD_MS,
                                  QS_POSTMESSAGE);
        double now = SecondsNow();
        if (uploadStart == 0 && job.stage == STAGE_UPLOADING)
            uploadStart = now;
        if (now >= nextProgress)
        {
            int stage = STAGE_IDLE;
            job.GetProgress(stage, lastPercent);
            nextProgress = now + PROGRESS_PERIOD_MS / 1000.0;
        }
    }
    double end = SecondsNow();

    CJobOutcome outcome;
    job.FinishJob(outcome, false);
    const CJobResult& result = outcome.result;
    lastPercent = outcome.percent;
    CMemoryFigures memory;
    ReadMemoryFigures(GetCurrentProcess(), memory);

    CFigureLine line;
    line.Add("code", static_cast<long long>(result.code));
    line.Add("stage", static_cast<long long>(outcome.stage));
    line.Add("percent", static_cast<long long>(lastPercent));
    line.Add("message", result.detail.empty() ? result.message : result.detail);
    line.Add("seconds", end - start);
    line.Add("uploadSeconds", uploadStart == 0 ? 0.0 : end - uploadStart);
    line.AddMemory("", memory);
    line.Print();
    DestroyWindow(job.hwndNotify);
    job.hwndNotify = nullptr;
    CoUninitialize();
    return result.code == JOB_DONE ? 0 : 1;
}
