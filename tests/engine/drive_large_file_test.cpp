// A file over 4 GiB, uploaded whole by a Drive job: each chunk names its range in 64-bit
// numbers. Apart from the other jobs' tests, so that its minute or so of hashing and
// sending runs beside them.
#include "tests/engine/job_fixture.h"
#include "util/text.h"

#include <algorithm>

TEST_F(DriveJobTest, AFileOverFourGiBUploadsWhole)
{
    // 5 GiB of which only the last bytes are written: a sparse file here, and holes in the
    // emulator's store.
    constexpr long long SIZE = 5LL << 30;
    std::wstring path = files.Write(L"huge.bin", "");
    {
        CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end;
        end.QuadPart = SIZE - 4;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.Get(), "tail", 4, &written, nullptr));
    }
    Start(DriveRequest(path, L""));
    int highest = 0;
    while (!JobDoneArrives(500))
    {
        int stage = 0, percent = 0;
        job.GetProgress(stage, percent);
        highest = std::max(highest, percent);
    }
    CJobRun outcome = Collect();
    ASSERT_EQ(outcome.result.code, JOB_DONE) << ToUtf8(outcome.result.message);
    EXPECT_GT(highest, 50) << "the progress of the bytes beyond 4 GiB";
    // The job compared the stored size and MD5 with its own.
    std::vector<CJson> stored = Stored(L"huge.bin");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["size"].AsInt(), SIZE);
    std::string lastRange;
    CJson log = emulator.Log();
    for (const CJson& request : log.AsArray())
        if (request["method"].AsString() == "PUT")
            lastRange = request["headers"]["Content-Range"].AsString();
    EXPECT_EQ(lastRange, "bytes 5360320512-5368709119/5368709120");
}
