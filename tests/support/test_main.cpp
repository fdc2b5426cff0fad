#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// A crash outside a test's own body must fail the run: Wine's default handling has been
// seen to end a crashed process with exit code 0.
LONG WINAPI EndCrashedRun(EXCEPTION_POINTERS* exception)
{
    DWORD code = exception->ExceptionRecord->ExceptionCode;
    fprintf(stderr, "crashed: exception 0x%08lx at %p\n", code, exception->ExceptionRecord->ExceptionAddress);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
    return EXCEPTION_EXECUTE_HANDLER;
}
} // namespace

// The program's main thread runs with OLE initialised; so do the tests.
int wmain(int argc, wchar_t** argv)
{
    SetUnhandledExceptionFilter(EndCrashedRun);
    OleInitialize(nullptr);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
