/*
 * Checks the progress a job reports and how it ends when it is stopped, when the platform fails
 * within a stage or when its thread cannot be created. The stop tests hold a running job at a
 * known request with an emulator fault, read its stage, collect it with a stop and then look for a
 * late completion message. The failure tests replace functions in xmlPlatform and jobCreateThread,
 * which later jobs use too, so the originals are put back before the results are checked.
 */
#include "tests/engine/service_cases.h"
#include "xml/xml.h"

namespace
{
using JobStopTest = CEachService<UploadJobTest>;
INSTANTIATE_TEST_SUITE_P(EachService, JobStopTest, testing::ValuesIn(SERVICE_CASES), ServiceName);
} // namespace

TEST(JobProgress, PercentRule)
{
    // The bytes the service confirmed, and those of the request in flight when it carries
    // the file's (a token refresh's or the metadata's never count, nor more than the file).
    struct Case
    {
        long long confirmed;
        long long sent;
        bool fileInFlight;
        long long total;
        // Rounded down, so 999 of 1000 gives 99, except that a first byte already shows as 1, even
        // of five billion. With 400 confirmed, 350 sent count just while the file is in flight:
        // 75, otherwise 40. The sum 900 + 5000 is held to 100, and an empty file gives 0 without a
        // division by zero.
        int percent;
    } cases[] = {{0, 0, true, 1000, 0},
                 {0, 5, true, 1000, 1},
                 {0, 10, true, 1000, 1},
                 {0, 999, true, 1000, 99},
                 {0, 1000, true, 1000, 100},
                 {0, 0, true, 0, 0},
                 {0, 1, true, 5000000000LL, 1},
                 {0, 4999999999LL, true, 5000000000LL, 99},
                 {0, 680, false, 100, 0},
                 {400, 350, false, 1000, 40},
                 {400, 350, true, 1000, 75},
                 {900, 5000, true, 1000, 100}};
    // A job of its own whose fields are set by hand; no worker runs, so the figures cannot change
    // during the test.
    CUploadJob job;
    for (const Case& c : cases)
    {
        job.stage = STAGE_UPLOADING;
        job.totalBytes = c.total;
        job.bytesConfirmed = c.confirmed;
        job.fileInFlight = c.fileInFlight;
        job.session.bytesSent = c.sent;
        // Neither -1 is a valid answer, so the checks also show that GetProgress wrote both.
        int stage = -1, percent = -1;
        job.GetProgress(stage, percent);
        EXPECT_EQ(stage, STAGE_UPLOADING);
        EXPECT_EQ(percent, c.percent) << c.confirmed << "+" << c.sent << (c.fileInFlight ? "" : " (not the file's)")
                                      << "/" << c.total;
    }
    // The byte counts of the last case, which gave 100, are still set, so the 0 comes from the
    // stage.
    job.stage = STAGE_DUPLICATE_CHECK;
    int stage = -1, percent = -1;
    job.GetProgress(stage, percent);
    EXPECT_EQ(stage, STAGE_DUPLICATE_CHECK);
    EXPECT_EQ(percent, 0);
}

TEST_P(JobStopTest, AStopInEachStageEndsTheJobWithoutALateCompletion)
{
    std::wstring path = files.Write(L"Docs\\big.doc", TestBytes(8 << 20, 4));
    for (const CStall& c : service->stalls)
    {
        emulator.Reset();
        Folder(L"Docs");
        emulator.AddFault(c.fault);
        ASSERT_TRUE(job.StartJob(JobOf(L"", path, L"Docs", c.withToken)));
        // The worker must have reached the stalled request before the stage is read, or an earlier
        // stage could be seen.
        WaitForRequest(c.request);
        int stage = 0, percent = 0;
        job.GetProgress(stage, percent);
        EXPECT_EQ(stage, c.stage);

        CJobRun outcome = Collect(true);
        EXPECT_EQ(outcome.result.code, JOB_STOPPED) << c.request;
        // A completion posted after the stop would be taken for the next job's, so the queue is
        // watched a little longer.
        EXPECT_FALSE(JobDoneArrives(300)) << c.request;
    }
}

TEST_P(JobStopTest, AStopAfterTheEndReturnsTheRealOutcome)
{
    std::wstring path = files.Write(L"a.doc", "doc");
    ASSERT_TRUE(job.StartJob(JobOf(L"", path, L"")));
    // Waits for the completion but leaves it queued, so the stop below meets a job that has
    // already ended and must not turn its result into JOB_STOPPED.
    ASSERT_TRUE(JobDoneArrives(30000));
    CJobRun outcome = Collect(true);
    EXPECT_EQ(outcome.result.code, JOB_DONE);
    EXPECT_FALSE(JobDoneArrives(0)) << "the queued completion must be removed";
}

TEST_F(UploadJobTest, ProgressWhileUploading)
{
    std::wstring path = files.Write(L"big.doc", TestBytes(16 << 20, 8));
    emulator.AddFault(CJson::Object{{"method", "POST"}, {"path", "private/full"}, {"delay", 30}});
    ASSERT_TRUE(job.StartJob(DocumentsRequest(token, L"", path, L"")));
    // The delay answers only after the whole body arrived: the figure reaches 100 first.
    int stage = 0, percent = 0;
    // Reads the progress for some 30 seconds at most, while the worker is still sending, and ends
    // early at 100.
    for (int i = 0; i < 3000 && percent < 100; ++i)
    {
        job.GetProgress(stage, percent);
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        Sleep(10);
    }
    EXPECT_EQ(stage, STAGE_UPLOADING);
    EXPECT_EQ(percent, 100);
    CJobRun outcome = Collect(true);
    // All the bytes were sent, but the reply was still held back, so the job counts as stopped and
    // not as done.
    EXPECT_EQ(outcome.result.code, JOB_STOPPED);
}

namespace
{
HRESULT WINAPI RefuseToCreate(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object)
{
    *object = nullptr;
    // As COM requires of a failed creation, the returned pointer has been set to null.
    return E_ACCESSDENIED;
}
BSTR WINAPI NoMemoryForTexts(const OLECHAR*)
{
    return nullptr;
}
HANDLE WINAPI NoThreads(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    return nullptr;
}
} // namespace

TEST_F(UploadJobTest, PlatformFailuresInsideAStageAreFatal)
{
    std::wstring path = files.Write(L"a.doc", "doc");
    CXmlPlatform original = xmlPlatform;

    xmlPlatform.createInstance = RefuseToCreate;
    CJobRun refused = Run(token, L"", path, L"Docs");
    xmlPlatform = original;
    EXPECT_EQ(refused.result.code, JOB_FATAL);
    EXPECT_EQ(refused.result.message, L"IXMLDOMDocument::CoCreateInstance");
    // Resolving "Docs" is where this job first needs an XML document, so the failure shows in the
    // folder stage.
    EXPECT_EQ(refused.stage, STAGE_FOLDERS);

    xmlPlatform.allocString = NoMemoryForTexts;
    CJobRun exhausted = Run(token, L"", path, L"Docs");
    xmlPlatform = original;
    EXPECT_EQ(exhausted.result.code, JOB_FATAL);
    // A failed string allocation carries no name of a call, unlike the refused creation above, but
    // is just as fatal.
    EXPECT_EQ(exhausted.result.message, L"Generic exception");

    // After either, the next job runs normally.
    EXPECT_EQ(Run(token, L"", path, L"Docs").result.code, JOB_DONE);
}

TEST_F(UploadJobTest, AWorkerThatCannotBeCreated)
{
    CreateThreadFunction original = jobCreateThread;
    jobCreateThread = NoThreads;
    // The path need not exist, since no worker comes to open it.
    bool started = job.StartJob(DocumentsRequest(token, L"", L"C:\\a.doc", L""));
    jobCreateThread = original;
    EXPECT_FALSE(started);
    // StartJob reports the failure by its return value alone; a completion as well would announce
    // a job that never ran.
    EXPECT_FALSE(JobDoneArrives(100));
}
