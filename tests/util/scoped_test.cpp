/*
 * Exercises scoped ownership with a recorded resource whose releases go into one shared list, so
 * that both their number and their order can be compared. The list is global because Release is
 * static, so it must be cleared before a case acts. The last test repeats the idea with a real
 * event handle and a real string.
 */
#include "util/scoped.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// A resource whose releases are recorded, and whose release sets the last error as a
// platform call that fails on the way would.
std::vector<int> released;

struct CRecordedTraits
{
    using Type = int;
    // Zero means nothing held, so the cases number their resources from 1.
    static Type Null() { return 0; }
    static void Release(int value)
    {
        released.push_back(value);
        SetLastError(ERROR_INVALID_HANDLE);
    }
};
using CRecorded = CScoped<CRecordedTraits>;

// Asks the system about the bare handle value. A closed value can be given out again, so the
// answer counts only right after the close.
bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}
} // namespace

TEST(ScopedResource, EachValueIsReleasedOnceWhenItsOwnerLetsGo)
{
    struct Case
    {
        const char* what;
        // The owners live inside the function, so their destructors have run before the list is
        // compared.
        void (*act)();
        std::vector<int> released;
    } cases[] = {
        {"the end of its scope", [] { CRecorded held(1); }, {1}},
        {"a null value is never released", [] { CRecorded held; }, {}},
        {"Reset releases the old value, then holds the new one",
         [] {
             // Reset records 1, and the end of the scope records 2.
             CRecorded held(1);
             held.Reset(2);
         },
         {1, 2}},
        {"Put releases what is held before the platform writes into it",
         [] {
             CRecorded held(1);
             *held.Put() = 3;
         },
         {1, 3}},
        {"Detach hands the value over unreleased",
         [] {
             CRecorded held(1);
             EXPECT_EQ(held.Detach(), 1);
         },
         {}},
        {"a move leaves one owner",
         [] {
             CRecorded first(1);
             CRecorded second(std::move(first));
             EXPECT_FALSE(first);
             EXPECT_EQ(second.Get(), 1);
         },
         {1}},
        {"a move assignment releases what the target held",
         [] {
             // The assignment records 2 at once. The end of the scope then records 1 from second
             // alone, since first holds nothing any more.
             CRecorded first(1), second(2);
             second = std::move(first);
         },
         {2, 1}},
        {"a self-move keeps the value", [] {
             // The move goes through a second name for the same object. An assignment that
             // released its target first would record 1 too early and lose the value.
             CRecorded held(1);
             CRecorded& same = held;
             held = std::move(same);
             EXPECT_EQ(held.Get(), 1);
         },
         {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        released.clear();
        c.act();
        EXPECT_EQ(released, c.released);
    }
}

TEST(ScopedResource, AReleaseKeepsTheLastError)
{
    released.clear();
    CRecorded held(1);
    // Differs from the code that Release sets, so finding it afterwards proves that Reset restored
    // it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    held.Reset();
    EXPECT_EQ(released, std::vector<int>({1}));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ScopedResource, RealHandlesAreClosedAndCountedOnesDuplicated)
{
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        // The event is closed at the end of this block; raw stays behind only to be asked about.
        CHandle event(raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
    // INVALID_HANDLE_VALUE, which failed creations return, counts as null.
    EXPECT_FALSE(CHandle(INVALID_HANDLE_VALUE));

    CBstr text(SysAllocString(L"text"));
    // Both owners free their string, so the copy needs an allocation of its own; a shared pointer
    // would be freed twice.
    CBstr copy = text;
    EXPECT_NE(copy.Get(), text.Get());
    EXPECT_STREQ(copy.Get(), L"text");
}
