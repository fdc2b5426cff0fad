#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

// The program's main thread runs with OLE initialised; so do the tests.
int wmain(int argc, wchar_t** argv)
{
    OleInitialize(nullptr);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
