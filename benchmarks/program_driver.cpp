// program_driver COMPANION MODE ...: drives a running Paperlift from outside, as a user with
// the companion program would, and measures it. COMPANION is paperlift-send.exe. Modes:
//   upload PATH      clears the list, hands PATH over and waits until its row shows a final
//                    status (an upload, or a match found by the duplicate check)
//   queue PATH ROWS  hands PATH (a folder) over and waits until the list has ROWS rows
//   run PATH ROWS    hands PATH over and waits until the list has ROWS rows and the run ended;
//                    also the seconds until the rows were there and the longest answer until then
//   hand PATH        hands PATH over and returns at once
//   memory           prints Paperlift's memory figures
//   stop             the Stop command, when a run goes
//   exit             the Exit command, then waits for the process to end
// upload, queue and run print one figure line: the status or row count reached, the seconds from
// the companion's end (the paths delivered) to that point and from its start, the longest
// time the main window took to answer meanwhile, and Paperlift's memory before and after.
#include "benchmarks/bench_support.h"
#include "benchmarks/responsiveness_probe.h"
#include "benchmarks/running_program.h"
#include "resources/resource.h"

#include <string>

namespace
{
constexpr DWORD FIND_WAIT_MS = 30000;
constexpr DWORD COMPANION_WAIT_MS = 600000;
constexpr DWORD EXIT_WAIT_MS = 60000;
constexpr DWORD POLL_MS = 5;

struct CHandover
{
    double started = 0;
    double delivered = 0;
};

CHandover HandOver(const std::wstring& companion, const std::wstring& path)
{
    std::wstring commandLine = L"\"" + companion + L"\" \"" + path + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION created = {};
    CHandover handover;
    handover.started = SecondsNow();
    if (!CreateProcessW(companion.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &created))
        FailBenchmark(L"cannot start " + companion);
    CHandle process(created.hProcess), thread(created.hThread);
    DWORD exitCode = 1;
    if (WaitForSingleObject(process.Get(), COMPANION_WAIT_MS) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.Get(), &exitCode) || exitCode != 0)
        FailBenchmark(L"the companion did not deliver " + path);
    handover.delivered = SecondsNow();
    return handover;
}

void AddTiming(CFigureLine& line, const CHandover& handover, double reached, CResponsivenessProbe& probe)
{
    CResponsiveness responsiveness = probe.Stop();
    line.Add("seconds", reached - handover.delivered);
    line.Add("secondsFromCompanionStart", reached - handover.started);
    line.Add("longestAnswer", responsiveness.longestSeconds);
    line.Add("meanAnswer", responsiveness.meanSeconds);
    line.Add("roundTrips", responsiveness.roundTrips);
}

int Upload(const CRunningProgram& program, const std::wstring& companion, const std::wstring& path)
{
    program.Command(ID_CLEAR_LIST);
    if (program.RowCount() != 0)
        FailBenchmark(L"the list was not cleared (a run still going?)");
    CMemoryFigures before = program.Memory();
    CResponsivenessProbe probe(program.window);
    CHandover handover = HandOver(companion, path);
    while (program.RowCount() == 0)
        Sleep(POLL_MS);
    std::wstring status;
    while (!IsFinalStatus(status = program.StatusText(0)))
        Sleep(POLL_MS);
    double reached = SecondsNow();

    CFigureLine line;
    line.Add("status", status);
    AddTiming(line, handover, reached, probe);
    line.AddMemory("before", before);
    line.AddMemory("", program.Memory());
    line.Print();
    return 0;
}

int Queue(const CRunningProgram& program, const std::wstring& companion, const std::wstring& path, int rows)
{
    int rowsBefore = program.RowCount();
    bool wasBusy = program.Busy();
    CMemoryFigures before = program.Memory();
    CResponsivenessProbe probe(program.window);
    CHandover handover = HandOver(companion, path);
    int count = 0;
    while ((count = program.RowCount()) < rows)
        Sleep(POLL_MS);
    double reached = SecondsNow();

    CFigureLine line;
    line.Add("rows", static_cast<long long>(count));
    line.Add("rowsBefore", static_cast<long long>(rowsBefore));
    line.Add("runWasGoing", static_cast<long long>(wasBusy));
    AddTiming(line, handover, reached, probe);
    line.AddMemory("before", before);
    line.AddMemory("", program.Memory());
    line.Print();
    return 0;
}
int RunToEnd(const CRunningProgram& program, const std::wstring& companion, const std::wstring& path, int rows)
{
    CMemoryFigures before = program.Memory();
    CResponsivenessProbe probe(program.window);
    CHandover handover = HandOver(companion, path);
    constexpr DWORD RUN_POLL_MS = 50;
    double queued = 0, longestQueueing = 0;
    // The rows are there before the run starts, and the window answers in between, while the
    // tray shows the batch's balloon: only the last row's final status says the run has been.
    for (;;)
    {
        bool allRows = program.RowCount() >= rows;
        if (allRows && queued == 0)
        {
            queued = SecondsNow();
            longestQueueing = probe.LongestSoFar();
        }
        if (allRows && !program.Busy() && IsFinalStatus(program.StatusText(rows - 1)))
            break;
        Sleep(RUN_POLL_MS);
    }
    double reached = SecondsNow();

    CFigureLine line;
    line.Add("rows", static_cast<long long>(program.RowCount()));
    line.Add("queuedSeconds", queued - handover.delivered);
    line.Add("longestAnswerQueueing", longestQueueing);
    AddTiming(line, handover, reached, probe);
    line.AddMemory("before", before);
    line.AddMemory("", program.Memory());
    line.Print();
    return 0;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        FailBenchmark(L"usage: program_driver COMPANION upload PATH | queue PATH ROWS | run PATH ROWS | hand PATH | memory | "
                      L"stop | exit");
    std::wstring companion = argv[1], mode = argv[2];
    CRunningProgram program;
    if (!program.Find(FIND_WAIT_MS))
        FailBenchmark(L"Paperlift's window did not appear");

    if (mode == L"upload" && argc == 4)
        return Upload(program, companion, argv[3]);
    if (mode == L"queue" && argc == 5)
        return Queue(program, companion, argv[3], _wtoi(argv[4]));
    if (mode == L"run" && argc == 5)
        return RunToEnd(program, companion, argv[3], _wtoi(argv[4]));
    if (mode == L"hand" && argc == 4)
    {
        HandOver(companion, argv[3]);
        return 0;
    }
    if (mode == L"memory" && argc == 3)
    {
        CFigureLine line;
        line.Add("rows", static_cast<long long>(program.RowCount()));
        line.Add("busy", static_cast<long long>(program.Busy()));
        line.AddMemory("", program.Memory());
        line.Print();
        return 0;
    }
    if (mode == L"stop" && argc == 3)
    {
        if (program.Busy())
            program.Command(ID_UPLOAD);
        return program.Busy() ? 1 : 0;
    }
    if (mode == L"exit" && argc == 3)
    {
        program.Command(ID_EXIT);
        return program.WaitForExit(EXIT_WAIT_MS) ? 0 : 1;
    }
    FailBenchmark(L"unknown mode or wrong arguments: " + mode);
}
