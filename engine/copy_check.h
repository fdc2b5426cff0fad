// Stage 3 of a job, for every service: an earlier copy of the file in its folder, found by
// title (including the numbered variants "name_N.ext" this check gives) in the folder's
// listing and confirmed by the service's own comparison.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

struct CUploadJob;

// What a listing keeps of a document: only what the check reads (a run may hold the
// listing of a folder of many thousand documents).
struct CListedCopy
{
    std::wstring title;
    // Whether the copy can be compared with a local file: it holds bytes as they were
    // uploaded, not converted into one of the service's own document types, or (Drive) a
    // converted copy's tag records the size and checksum of the bytes it was made from.
    bool comparable = false;
    std::wstring source;   // where the service hands out the bytes (a link or the copy's id)
    long long size = -1;   // the byte count the service lists; -1 when it lists none
    std::wstring checksum; // the service's checksum of the bytes (hex), empty when it has none
    std::wstring link;     // the copy's page (or address) at the service, for the user
    // Read from the service's listing; false for a copy the run stored itself.
    bool listed = false;
    // Whether the service takes new content for the copy and keeps the old in its history
    // (Drive: a file of bytes, not one of the service's own types).
    bool updatable = false;
};
// The documents of one folder as consecutive jobs of a run know them: listed once, then
// kept current with the entries the service returns for the run's own uploads. Entries are
// found by a hash of their title's case-insensitive key, so a check costs the same in a
// folder of ten thousand documents as in one of ten.
struct CFolderListing
{
    bool known = false;
    std::wstring folderId;  // the folder listed (empty: the top level)
    ULONGLONG listedAt = 0; // GetTickCount64 time of the listing
    // In feed order, the run's uploads after them. A deque grows without moving what it
    // holds, so a long run never holds a listing twice while it grows.
    std::deque<CListedCopy> entries;
    // Hashes of the keys of every name an entry's title can be a copy of (its extension with
    // its base, and with its base before the last "_") to positions in entries.
    std::unordered_multimap<size_t, size_t> byName;
};

// The hash index of the whole listing, after its entries were read.
void IndexListing(CFolderListing& listing);
// Appends an entry of the folder (a document the run stored) and indexes it.
void AddListedEntry(CFolderListing& listing, CListedCopy entry);
// The entry of the same source (a copy the run gave new content) replaced by this one; appended
// when there is none.
void ReplaceListedEntry(CFolderListing& listing, CListedCopy entry);
// The copy that a file of this name is compared with: the entry with the name itself or its
// highest numbered variant, in feed order among equals; null when there is none. number:
// its variant number, 0 for the name itself.
const CListedCopy* BestCopy(const CFolderListing& listing, const std::wstring& name, long& number);
// "base_N.ext" of the name.
std::wstring NumberedTitle(const std::wstring& name, long number);

// found: an identical copy of the job's file exists in the job's folder; title is then that
// copy's title when it is a numbered variant. Otherwise title is the numbered title to
// upload under, or empty for the file's own name; with the request's updateChanged, a
// differing copy that the service can update is the upload's target instead (the job's
// updateSource, and title as for an identical copy). The folder is listed (the service's
// ListFolder) unless the run's listing already knows it, and the best-matching comparable
// copy compared (its CompareCopy). A decision that rests on a copy the service listed longer
// ago than the policy trusts a read is taken again from a fresh listing.
bool FindCopy(CUploadJob& job, const std::wstring& name, bool& found, std::wstring& title);

// The number of a title's variant of base + "_" + N (1..2147483646), 0 for base itself,
// -1 for anything else. Titles and base are compared without regard to case.
long VariantNumber(const std::wstring& titleBase, const std::wstring& base);
