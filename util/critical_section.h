// A critical section and its scoped lock.
#pragma once

#include <windows.h>

// CLock enters the section when constructed and leaves it when destroyed, so an early return or an
// exception also releases it. The same thread may enter again, as long as each Enter has its
// Leave.
class CCriticalSection
{
public:
    CCriticalSection() { InitializeCriticalSection(&section); }
    ~CCriticalSection() { DeleteCriticalSection(&section); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section); }
    void Leave() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};

class CLock
{
public:
    explicit CLock(CCriticalSection& section) : section(section) { section.Enter(); }
    ~CLock() { section.Leave(); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    // A reference, so the section must outlive the lock.
    CCriticalSection& section;
};
