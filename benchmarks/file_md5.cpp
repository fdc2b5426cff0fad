// bench_file_md5.exe PATH: the duplicate check's local hashing of one file (FileMd5), timed.
// Prints seconds, bytes, md5 and the peak working set.
#include "benchmarks/bench_support.h"
#include "util/file_digest.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        FailBenchmark(L"usage: bench_file_md5 PATH");
    std::string md5;
    long long size = 0;
    double start = SecondsNow();
    if (FileMd5(argv[1], nullptr, md5, size) != FILE_DIGEST_OK)
        FailBenchmark(L"the file could not be read");
    double seconds = SecondsNow() - start;
    CMemoryFigures memory;
    ReadMemoryFigures(GetCurrentProcess(), memory);
    CFigureLine line;
    line.Add("seconds", seconds);
    line.Add("bytes", size);
    line.Add("md5", md5);
    line.AddMemory("memory", memory);
    line.Print();
    return 0;
}
