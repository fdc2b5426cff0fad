/*
 * Generates the randomised inputs and reports which case was running when the process dies. A test
 * makes a CFuzzCaseGuard, then for each case takes a generator from CaseRandom, picks an input,
 * passes it through Mutate and calls Begin before running the code under test. Begin publishes the
 * case in runningCase, which the abort, exception and sanitizer handlers and the CHangWatch thread
 * read to print their report. The guard has to be made on the thread that runs the cases, because
 * the watch measures the processor time of the thread that creates it. There is one runningCase
 * and one hangWatch, so guards must not overlap.
 */
#include "tests/fuzz/fuzz_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif
#endif

namespace
{
constexpr uint64_t DEFAULT_SEED = 0x5EEDF00D;
// No case takes more than milliseconds of processor time; only a hang comes near this.
// Processor time, not time on the clock: a busy or swapping machine stretches the one but
// not the other.
constexpr auto CASE_TIME_LIMIT = std::chrono::seconds(30);

// Advances x itself, so repeated calls on one variable give successive words; the constructor of
// CFuzzRandom fills its state this way.
uint64_t SplitMix(uint64_t& x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k)
{
    // k has to lie in 1 to 63: with 0 the right shift would be by 64, which is undefined for a
    // 64-bit value.
    return (x << k) | (x >> (64 - k));
}

// FNV-1a over the bytes of the name. The cast to unsigned char keeps the result the same whether
// plain char is signed or not.
uint64_t NameHash(const char* name)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (; *name != '\0'; ++name)
        hash = (hash ^ static_cast<unsigned char>(*name)) * 0x100000001B3ull;
    return hash;
}

// The running case, read by the crash and hang reports; written only by the test thread.
struct CRunningCase
{
    std::atomic<const char*> target{nullptr};
    std::atomic<int> index{-1};
    // Borrowed, not copied: a report reads the caller's bytes straight from here.
    std::atomic<const void*> input{nullptr};
    std::atomic<size_t> bytes{0};
    std::atomic<unsigned long long> serial{0}; // a new number for every case begun; 0 between cases
};
CRunningCase runningCase;

// The processor time a thread has used so far, the test thread's from any thread.
class CThreadClock
{
public:
    CThreadClock()
    {
#ifdef _WIN32
        // GetCurrentThread gives a pseudo-handle that means whichever thread uses it. Duplicating
        // it makes a real handle, so the watch thread reads the test thread's time and not its
        // own.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                        THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
#else
        pthread_getcpuclockid(pthread_self(), &clock);
#endif
    }
    ~CThreadClock()
    {
#ifdef _WIN32
        CloseHandle(thread);
#endif
    }
    CThreadClock(const CThreadClock&) = delete;
    CThreadClock& operator=(const CThreadClock&) = delete;

    long long Nanoseconds() const
    {
#ifdef _WIN32
        FILETIME created, exited, kernel, user;
        if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
            return 0;
        auto ticks = [](const FILETIME& time) {
            return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                          time.dwLowDateTime);
        };
        // FILETIME counts in units of 100 nanoseconds, so 3 ticks become 300.
        return (ticks(kernel) + ticks(user)) * 100;
#else
        timespec time = {};
        clock_gettime(clock, &time);
        return time.tv_sec * 1000000000LL + time.tv_nsec;
#endif
    }

private:
#ifdef _WIN32
    HANDLE thread = nullptr;
#else
    clockid_t clock = {};
#endif
};

// Into a fixed buffer, without allocating: it also runs while the process dies.
const char* DescribeRunningCase(const char* what)
{
    // The buffer is shared by all calls, so a caller that keeps the text has to copy it, as
    // Describe does by returning a std::string.
    static char text[640];
    const char* target = runningCase.target.load();
    int length = snprintf(text, sizeof(text), "%s in case %d of %s (PAPERLIFT_FUZZ_SEED=%llu), %zu input bytes:",
                          what, runningCase.index.load(), target != nullptr ? target : "?",
                          static_cast<unsigned long long>(FuzzSeed()), runningCase.bytes.load());
    const auto* input = static_cast<const unsigned char*>(runningCase.input.load());
    size_t shown = std::min<size_t>(runningCase.bytes.load(), 160);
    // Each byte adds three characters and needs room for the terminator, hence the 4. The check
    // also covers a header that was cut short, since snprintf returns the length it wanted to
    // write: at 640 or more no bytes are added.
    for (size_t i = 0; input != nullptr && i < shown && length > 0 && length + 4 < static_cast<int>(sizeof(text)); ++i)
        length += snprintf(text + length, sizeof(text) - length, " %02x", input[i]);
    return text;
}

void ReportDeath(const char* what)
{
    fprintf(stderr, "\n%s\n", DescribeRunningCase(what));
    fflush(stderr);
}

void OnAbort(int)
{
    ReportDeath("Aborted");
    // The default action has to be back before the raise, which would otherwise call this handler
    // again instead of ending the process with SIGABRT.
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

#ifdef _WIN32
// Ends the process itself: under Wine the crash debugger does not always leave a failing
// exit code behind.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception)
{
    DWORD code = exception->ExceptionRecord->ExceptionCode;
    char what[64];
    snprintf(what, sizeof(what), "Exception 0x%08lx", code);
    ReportDeath(what);
    // The exception code becomes the exit code, so the test run is seen to fail.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}
#endif

void InstallDeathReports()
{
    // Every guard asks for the handlers, but they are set once and stay for the life of the
    // process. A death outside a guard is still reported, with "?" as its target.
    static std::once_flag installed;
    std::call_once(installed, [] {
        std::signal(SIGABRT, OnAbort);
#ifdef _WIN32
        SetUnhandledExceptionFilter(OnUnhandledException);
#elif defined(__SANITIZE_ADDRESS__)
        __sanitizer_set_death_callback([] { ReportDeath("Sanitizer report"); });
#endif
    });
}

// Watches the running case from a thread of its own and ends the process when it hangs.
// Made on the test thread, whose processor time it watches.
class CHangWatch
{
public:
    CHangWatch() : thread([this] { Watch(); }) {}
    ~CHangWatch()
    {
        {
            // Setting the flag under the mutex keeps the watch from missing it between testing the
            // flag and going to sleep; the join then returns without waiting out the 250 ms.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

private:
    void Watch()
    {
        // A case's processor time counts from when the watch first sees it: the test thread
        // reads no clock per case.
        unsigned long long watched = 0;
        long long since = 0;
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for returns the flag's value: false after each quarter second, which runs one
        // check, and true on stopping, which ends the loop.
        while (!wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; }))
        {
            unsigned long long serial = runningCase.serial.load();
            long long now = testThread.Nanoseconds();
            // A new serial restarts the measurement. A case first seen when the thread has used 2
            // s is reported at the first check that finds more than 32 s; a case that begins and
            // ends between two checks is never seen.
            if (serial == 0 || serial != watched)
            {
                watched = serial;
                since = now;
            }
            else if (now - since > std::chrono::nanoseconds(CASE_TIME_LIMIT).count())
            {
                ReportDeath("Hang");
                // A normal exit would run static destructors, among them that of hangWatch, which
                // locks the mutex this thread holds and joins this very thread.
                std::_Exit(3);
            }
        }
    }

    CThreadClock testThread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // Declared last so that it starts after the clock, mutex, condition and flag it uses have been
    // constructed.
    std::thread thread;
};
std::unique_ptr<CHangWatch> hangWatch;

// Bytes are spread over all 256 values. Wider units are below 0x80 in at least three of four
// draws, so that most stay ASCII, and never exceed 0xFFFF.
template <typename Unit>
Unit RandomUnit(CFuzzRandom& random)
{
    if constexpr (sizeof(Unit) == 1)
        return static_cast<Unit>(random.Below(256));
    else
        return static_cast<Unit>(random.OneIn(4) ? random.Below(0x10000) : random.Below(0x80));
}

template <typename Unit>
Unit SpecialUnit(const CMutationSource<Unit>& source, CFuzzRandom& random)
{
    return source.specialUnits.empty() ? RandomUnit<Unit>(random) : random.Pick(source.specialUnits);
}

template <typename Unit>
void MutateOnce(std::basic_string<Unit>& text, const CMutationSource<Unit>& source, CFuzzRandom& random)
{
    using CText = std::basic_string<Unit>;
    // Limits only the mutations that can grow the text hugely: repetition, nesting and long runs.
    // The small insertions and splices may pass maxLength, and Mutate cuts the result afterwards.
    size_t room = source.maxLength > text.size() ? source.maxLength - text.size() : 0;
    // May equal the size, which allows insertion at the end. Cases that need an existing unit take
    // it modulo the size, so the end wraps to the first unit.
    size_t position = random.Below(text.size() + 1);
    if (source.boundary != 0 && random.OneIn(2))
    {
        // In "<a><b>" with boundary '>' and position 1, the match is at 2 and the mutation happens
        // at 3, between the tags. Without a later boundary it happens at the end.
        size_t boundary = text.find(source.boundary, position);
        position = boundary == std::basic_string<Unit>::npos ? text.size() : boundary + 1;
    }
    switch (random.Below(11))
    {
    case 0: // one bit
        if (!text.empty())
            text[position % text.size()] ^= static_cast<Unit>(Unit(1) << random.Below(8 * sizeof(Unit)));
        break;
    case 1: // a special unit, in place of one or between two
        if (!text.empty() && random.OneIn(2))
            text[position % text.size()] = SpecialUnit(source, random);
        else
            text.insert(position, 1, SpecialUnit(source, random));
        break;
    case 2: // random units
        for (size_t n = 1 + random.Below(8); n > 0; --n)
            text.insert(position, 1, RandomUnit<Unit>(random));
        break;
    case 3: // a piece of the format
        if (!source.tokens.empty())
            text.insert(position, random.Pick(source.tokens));
        break;
    case 4: // a deleted range
        // Removes 1 to 65 units; erase stops at the end of the text, and at the end itself removes
        // nothing.
        text.erase(position, 1 + random.Skewed(64));
        break;
    case 5: // cut short
        text.resize(position);
        break;
    case 6: // a chunk of another input
        if (!source.corpus.empty())
        {
            const CText& other = random.Pick(source.corpus);
            size_t from = random.Below(other.size() + 1);
            text.insert(position, other.substr(from, random.Skewed(other.size())));
        }
        break;
    case 7: // this input's head, another input's tail
        if (!source.corpus.empty())
        {
            const CText& other = random.Pick(source.corpus);
            text = text.substr(0, position) + other.substr(random.Below(other.size() + 1));
        }
        break;
    case 8: // a chunk repeated: huge counts and lengths
        if (!text.empty())
        {
            CText chunk = text.substr(position % text.size(), 1 + random.Skewed(32));
            // With room 100 and a chunk of 30 units, times is 2 to 5, but the loop stops after 3
            // copies, at 90 units. The chunk is never empty, so the division is valid.
            size_t times = 2 + random.Skewed(room / chunk.size());
            CText repeated;
            for (size_t i = 0; i < times && repeated.size() + chunk.size() <= room; ++i)
                repeated += chunk;
            text.insert(position, repeated);
        }
        break;
    case 9: // deep nesting
        if (!source.nesting.empty())
        {
            const auto& [open, close] = random.Pick(source.nesting);
            // "<a>" and "</a>" take 7 units a level, so room for 70 allows at most 10 levels. The
            // two pieces of a pair must not both be empty, or this divides by zero.
            size_t depth = std::min(1 + random.Skewed(5000), room / (open.size() + close.size()));
            CText nested;
            for (size_t i = 0; i < depth; ++i)
                nested += open;
            for (size_t i = 0; i < depth; ++i)
                nested += close;
            text.insert(position, nested);
        }
        break;
    default: // a very long run of one unit: long lines, long names, long numbers
        text.insert(position, random.Skewed(room), random.OneIn(2) ? SpecialUnit(source, random) : Unit('7'));
        break;
    }
}
} // namespace

CFuzzRandom::CFuzzRandom(uint64_t seed)
{
    // An all-zero state would yield zeros forever. SplitMix maps distinct counters to distinct
    // words, so at most one of the four can be zero.
    for (uint64_t& word : state)
        word = SplitMix(seed);
}

uint64_t CFuzzRandom::Next()
{
    uint64_t result = RotateLeft(state[1] * 5, 7) * 9;
    // Kept before state[1] changes; the updates below depend on their order.
    uint64_t t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = RotateLeft(state[3], 45);
    return result;
}

size_t CFuzzRandom::Below(size_t bound)
{
    // A bound of 0 draws nothing and avoids dividing by zero. Pick still needs a non-empty list,
    // which is why MutateOnce tests its lists first.
    return bound == 0 ? 0 : static_cast<size_t>(Next() % bound);
}

size_t CFuzzRandom::Skewed(size_t limit)
{
    int bits = 0;
    while (bits < 63 && (size_t(1) << bits) < limit)
        ++bits;
    // Picks a power of two first, then a value up to it. For limit 7 the scale is 1, 2, 4 or 7
    // with equal chance, so 7 itself comes up once in 32 draws. Limit 0 gives 0.
    size_t scale = std::min(limit, size_t(1) << Below(bits + 1));
    return Below(scale + 1);
}

int FuzzCaseCount(int defaultCount)
{
    const char* text = std::getenv("PAPERLIFT_FUZZ_CASES");
    long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    // Unset, non-numeric, zero, negative or huge values fall back to the default. To reach a
    // reported case again the count must exceed its index, as cases are numbered from 0.
    return count > 0 && count < 1000000000 ? static_cast<int>(count) : defaultCount;
}

uint64_t FuzzSeed()
{
    const char* text = std::getenv("PAPERLIFT_FUZZ_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : DEFAULT_SEED;
}

CFuzzRandom CaseRandom(const char* target, int caseIndex)
{
    // Depends only on the seed, target and index, so raising the number of cases leaves the
    // earlier ones as they were.
    return CFuzzRandom(FuzzSeed() ^ NameHash(target) ^ (static_cast<uint64_t>(caseIndex) * 0xD1B54A32D192ED03ull));
}

template <typename Unit>
void Mutate(std::basic_string<Unit>& text, const CMutationSource<Unit>& source, CFuzzRandom& random)
{
    for (size_t n = 1 + random.Skewed(7); n > 0; --n)
        MutateOnce(text, source, random);
    if (text.size() > source.maxLength)
        text.resize(source.maxLength);
}
// The template's body is in this source file, so each unit type that tests use needs an
// instantiation here to link.
template void Mutate<char>(std::string&, const CMutationSource<char>&, CFuzzRandom&);
template void Mutate<wchar_t>(std::wstring&, const CMutationSource<wchar_t>&, CFuzzRandom&);

#ifdef _WIN32
CTightCopy::CTightCopy(const void* bytes, size_t size)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    size_t page = system.dwPageSize;
    size_t pages = (size + page - 1) / page;
    block = VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr)
        std::abort();
    // With pages of 4096 bytes, 5000 bytes take two pages plus the guard: the guard starts at
    // offset 8192 and the data at 3192, ending right against it. For size 0 the data pointer is
    // the guard itself.
    BYTE* guard = static_cast<BYTE*>(block) + pages * page;
    DWORD old = 0;
    VirtualProtect(guard, page, PAGE_NOACCESS, &old);
    data = guard - size;
    if (size != 0)
        memcpy(const_cast<void*>(data), bytes, size);
}

CTightCopy::~CTightCopy()
{
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, guard page included.
    VirtualFree(block, 0, MEM_RELEASE);
}
#else
// data is initialised from block, which relies on block being declared first in the class.
CTightCopy::CTightCopy(const void* bytes, size_t size) : block(new unsigned char[size]), data(block)
{
    if (size != 0)
        memcpy(block, bytes, size);
}

CTightCopy::~CTightCopy()
{
    delete[] static_cast<unsigned char*>(block);
}
#endif

CFuzzCaseGuard::CFuzzCaseGuard(const char* target)
{
    InstallDeathReports();
    runningCase.target = target;
    hangWatch = std::make_unique<CHangWatch>();
}

CFuzzCaseGuard::~CFuzzCaseGuard()
{
    // Zero tells the watch that no case runs. The watch is then joined before the other fields are
    // cleared, so it cannot report a half-cleared case.
    runningCase.serial = 0;
    hangWatch.reset();
    runningCase.target = nullptr;
    runningCase.index = -1;
    runningCase.input = nullptr;
    runningCase.bytes = 0;
}

void CFuzzCaseGuard::Begin(int caseIndex, const void* input, size_t bytes)
{
    runningCase.index = caseIndex;
    runningCase.input = input;
    runningCase.bytes = bytes;
    static unsigned long long begun = 0;
    // Stored last, so that when the watch sees a new number the other fields already describe that
    // case. The counter runs on across guards, so no number is used twice.
    runningCase.serial = ++begun;
}

std::string CFuzzCaseGuard::Describe() const
{
    return DescribeRunningCase("Failed");
}
