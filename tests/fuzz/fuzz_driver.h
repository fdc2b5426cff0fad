// What the randomised tests share: a seeded generator, mutations of byte and UTF-16 texts,
// the number of cases, copies whose end is the end of readable memory, and a guard that
// names the running case when it crashes, aborts or hangs. Plain C++: the same driver runs
// in the Windows build and in the native build under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// xoshiro256** seeded through splitmix64: the same sequence on every compiler and platform.
class CFuzzRandom
{
public:
    explicit CFuzzRandom(uint64_t seed);
    uint64_t Next();
    // Uniform in [0, bound); 0 when bound is 0.
    size_t Below(size_t bound);
    bool OneIn(size_t n) { return Below(n) == 0; }
    // Small values far more often than large ones, up to limit: lengths and counts.
    size_t Skewed(size_t limit);
    template <typename T>
    const T& Pick(const std::vector<T>& items)
    {
        return items[Below(items.size())];
    }

private:
    uint64_t state[4];
};

// PAPERLIFT_FUZZ_CASES: the number of cases of every target, in place of its default.
int FuzzCaseCount(int defaultCount);
// PAPERLIFT_FUZZ_SEED, decimal or 0x-hexadecimal; a fixed seed without it.
uint64_t FuzzSeed();
// The generator of one case: the same input whatever cases ran before it.
CFuzzRandom CaseRandom(const char* target, int caseIndex);

// What mutations draw on, besides random units: whole inputs to splice from, pieces of
// the format (tags, keys, separators, numbers), code units that parsers trip on, and
// opening and closing pieces that nest.
template <typename Unit>
struct CMutationSource
{
    using CText = std::basic_string<Unit>;
    std::vector<CText> corpus;
    std::vector<CText> tokens;
    std::vector<Unit> specialUnits;
    std::vector<std::pair<CText, CText>> nesting;
    size_t maxLength = 4096;
    // When set, half of the mutations happen right after this unit (after a ">", between
    // the elements of XML), so that more of the results still parse and reach the readers.
    Unit boundary = 0;
};

// One to eight stacked mutations: bit flips, special units, insertions and deletions,
// truncation, splices from the corpus, repeated chunks, deep nesting and long runs.
// The result stays within maxLength.
template <typename Unit>
void Mutate(std::basic_string<Unit>& text, const CMutationSource<Unit>& source, CFuzzRandom& random);

// Holds a copy of the units; reading the unit after the last one faults (on Windows a
// no-access page follows the copy; natively AddressSanitizer guards the heap block).
class CTightCopy
{
public:
    CTightCopy(const void* bytes, size_t size);
    ~CTightCopy();
    CTightCopy(const CTightCopy&) = delete;
    CTightCopy& operator=(const CTightCopy&) = delete;
    template <typename Unit>
    const Unit* As() const
    {
        return static_cast<const Unit*>(data);
    }

private:
    void* block = nullptr;
    const void* data = nullptr;
};

// One per randomised test. Begin marks the start of a case; from then on a crash, an
// abort (a failed libstdc++ check) or a case using far more processor time than any case should
// (a hang) prints the case's target, number and seed and the start of its input.
class CFuzzCaseGuard
{
public:
    explicit CFuzzCaseGuard(const char* target);
    ~CFuzzCaseGuard();
    CFuzzCaseGuard(const CFuzzCaseGuard&) = delete;
    CFuzzCaseGuard& operator=(const CFuzzCaseGuard&) = delete;

    void Begin(int caseIndex, const void* input, size_t bytes);
    // The same description, for a failed expectation.
    std::string Describe() const;
};
