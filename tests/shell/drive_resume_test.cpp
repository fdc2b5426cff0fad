// A Drive upload stopped halfway through the real window goes on where the service says it
// stands: after Upload or Resume, and after a restart, with the session its row kept; a
// session that cannot be taken up (ended by the service, older than the service keeps one,
// or of a file that changed since) gives way to a new one.
#include "tests/shell/window_fixture.h"
#include "tests/support/emulator_control.h"
#include "util/digest.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <regex>

namespace
{
constexpr size_t FILE_SIZE = 20 << 20; // three chunks: 8, 8 and 4 MiB
const std::string TOTAL = "/" + std::to_string(FILE_SIZE);

class DriveResumeTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        StoreDriveAccount();
        OpenWindow();
    }

    std::wstring Status() { return window->queue.items[0]->statusText; }

    // The Content-Range of every PUT to a session, in order.
    std::vector<std::string> Ranges()
    {
        std::vector<std::string> ranges;
        CJson log = emulator.Log();
        for (const CJson& request : log.AsArray())
            if (request["method"].AsString() == "PUT")
                ranges.push_back(request["headers"]["Content-Range"].AsString());
        return ranges;
    }

    size_t Count(const std::string& part)
    {
        size_t count = 0;
        for (const std::string& request : Requests())
            count += request.find(part) != std::string::npos;
        return count;
    }

    // Drops the file and stops its upload while the service holds the answer to the second
    // chunk (and then refuses it): the service has confirmed the first 8 MiB.
    void StopAfterTheFirstChunk(const std::wstring& path, int command)
    {
        emulator.ClearLog();
        emulator.AddFault(CJson::Object{{"method", "PUT"}, {"delay", 0}, {"count", 1}});
        emulator.AddFault(CJson::Object{{"method", "PUT"}, {"delay", 30}, {"status", 503}});
        Drop({path});
        ASSERT_TRUE(PumpUntil([&] { return Count("PUT /upload") == 2; }));
        Command(command);
        ASSERT_FALSE(window->run.busy);
        emulator.ClearFaults();
        emulator.ClearLog();
    }

    // The test account's files of the name.
    std::vector<CJson> Stored(const std::wstring& name)
    {
        std::vector<CJson> found;
        CJson stored = emulator.Get("/drive/state?account=tester%40example.com")["files"];
        for (const CJson& file : stored.AsArray())
            if (file["name"].AsWide() == name)
                found.push_back(file);
        return found;
    }
};
} // namespace

TEST_F(DriveResumeTest, AStoppedUploadSendsOnlyTheMissingBytesInTheSameSessionAlsoAfterARestart)
{
    struct Case
    {
        const char* what;
        int stop;
        bool restart;
        int resume;
    } cases[] = {
        {"Stop, then Upload", ID_UPLOAD, false, ID_UPLOAD},
        {"the tray menu's Pause, then Resume", ID_PAUSE, false, ID_PAUSE},
        {"Stop, a restart, then Upload", ID_UPLOAD, true, ID_UPLOAD},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string bytes = TestBytes(FILE_SIZE, ++round);
        std::wstring name = L"big" + std::to_wstring(round) + L".bin";
        StopAfterTheFirstChunk(files.Write(name, bytes), c.stop);
        EXPECT_EQ(Status(), L"Stopped at 40%");
        if (c.restart)
        {
            CloseWindow();
            // The session's address lets anyone upload into the account: the queue file keeps
            // it only protected.
            std::string queue = ReadBytes(QueueFile());
            EXPECT_NE(queue.find("\"startedAt\""), std::string::npos);
            CJson states = emulator.Get("/drive/state?account=tester%40example.com")["sessions"];
            ASSERT_EQ(states.Size(), 1u);
            EXPECT_EQ(queue.find(states[0]["id"].AsString()), std::string::npos);
            OpenWindow();
            EXPECT_EQ(Status(), L"Stopped at 40%");
        }
        Command(c.resume);
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_EQ(Status(), L"Uploaded");
        EXPECT_EQ(Count("POST /upload"), 0u) << "a second session";
        EXPECT_EQ(Ranges(), std::vector<std::string>({"bytes *" + TOTAL, "bytes 8388608-16777215" + TOTAL,
                                                      "bytes 16777216-20971519" + TOTAL}));
        std::vector<CJson> stored = Stored(name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["md5"].AsString(), HexText(Digest(DIGEST_MD5, bytes)));
        Command(ID_CLEAR_LIST);
        emulator.Post("/drive/sessions/expire");
    }
}

TEST_F(DriveResumeTest, AnUploadWhoseSessionCannotBeTakenUpStartsAnewAfterLookingForItsCopy)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::wstring& path)> meanwhile;
        bool asked;    // the session is asked where it stands
        bool searched; // the copy with the upload's number is looked for
        bool changed;  // the file holds other bytes now
    } cases[] = {
        {"the service ended the session", [this](const std::wstring&) { emulator.Post("/drive/sessions/expire"); },
         true, true, false},
        {"the session began eight days ago",
         [this](const std::wstring&) {
             std::string queue = ReadBytes(QueueFile());
             std::string aged = std::regex_replace(queue, std::regex("\"startedAt\":[0-9]+"),
                                                   "\"startedAt\":" + std::to_string(std::time(nullptr) - 8 * 86400));
             ASSERT_NE(aged, queue);
             WriteBytes(QueueFile(), aged);
         },
         false, true, false},
        {"the file changed since", [](const std::wstring& path) { WriteBytes(path, TestBytes(FILE_SIZE, 99)); }, false,
         false, true},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::wstring name = L"anew" + std::to_wstring(++round) + L".bin";
        std::wstring path = files.Write(name, TestBytes(FILE_SIZE, round));
        StopAfterTheFirstChunk(path, ID_UPLOAD);
        CloseWindow();
        c.meanwhile(path);
        OpenWindow();
        Command(ID_UPLOAD);
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_EQ(Status(), L"Uploaded");
        std::vector<std::string> expected = {"bytes 0-8388607" + TOTAL, "bytes 8388608-16777215" + TOTAL,
                                             "bytes 16777216-20971519" + TOTAL};
        if (c.asked)
            expected.insert(expected.begin(), "bytes *" + TOTAL);
        EXPECT_EQ(Ranges(), expected);
        std::vector<std::string> requests = Requests();
        auto search = std::find_if(requests.begin(), requests.end(), [](const std::string& request) {
            return request.find("appProperties%20has") != std::string::npos;
        });
        auto start = std::find_if(requests.begin(), requests.end(),
                                  [](const std::string& request) { return request.rfind("POST /upload", 0) == 0; });
        EXPECT_EQ(search != requests.end(), c.searched);
        EXPECT_TRUE(search == requests.end() || search < start) << "the search comes before the new session";
        EXPECT_EQ(Count("POST /upload"), 1u);
        std::vector<CJson> stored = Stored(name);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["md5"].AsString(), HexText(Digest(DIGEST_MD5, ReadBytes(path))));
        EXPECT_EQ(stored[0]["md5"].AsString() == HexText(Digest(DIGEST_MD5, TestBytes(FILE_SIZE, round))), !c.changed);
        Command(ID_CLEAR_LIST);
        emulator.Post("/drive/sessions/expire");
    }
}
