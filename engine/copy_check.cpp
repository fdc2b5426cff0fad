#include "engine/copy_check.h"

#include "engine/upload_job.h"
#include "util/paths.h"
#include "util/text.h"

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

namespace
{
size_t NameHash(const std::wstring& extension, const std::wstring& base)
{
    return std::hash<std::string>()(NoCaseKey(extension) + NoCaseKey(base));
}

void IndexEntry(CFolderListing& listing, size_t position)
{
    const std::wstring& title = listing.entries[position].title;
    std::wstring extension;
    ExtensionOf(title, extension);
    std::wstring base = StripExtension(title);
    listing.byName.emplace(NameHash(extension, base), position);
    // A numbered variant "base_N" belongs to the name before its last "_".
    size_t underscore = base.rfind(L'_');
    if (underscore != std::wstring::npos)
        listing.byName.emplace(NameHash(extension, base.substr(0, underscore)), position);
}

// The positions of the entries that may be copies of the name, in feed order.
std::vector<size_t> Candidates(const CFolderListing& listing, const std::wstring& extension, const std::wstring& base)
{
    std::vector<size_t> positions;
    auto range = listing.byName.equal_range(NameHash(extension, base));
    for (auto it = range.first; it != range.second; ++it)
        positions.push_back(it->second);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}
} // namespace

void IndexListing(CFolderListing& listing)
{
    listing.byName.clear();
    listing.byName.reserve(listing.entries.size() * 2);
    for (size_t i = 0; i < listing.entries.size(); ++i)
        IndexEntry(listing, i);
}

void AddListedEntry(CFolderListing& listing, CListedCopy entry)
{
    listing.entries.push_back(std::move(entry));
    IndexEntry(listing, listing.entries.size() - 1);
}

void ReplaceListedEntry(CFolderListing& listing, CListedCopy entry)
{
    for (CListedCopy& listed : listing.entries)
        if (listed.source == entry.source)
        {
            // The index holds the old title's keys: a name the service changed is indexed anew.
            bool renamed = listed.title != entry.title;
            listed = std::move(entry);
            if (renamed)
                IndexListing(listing);
            return;
        }
    AddListedEntry(listing, std::move(entry));
}

const CListedCopy* BestCopy(const CFolderListing& listing, const std::wstring& name, long& number)
{
    std::wstring extension;
    ExtensionOf(name, extension);
    std::wstring base = StripExtension(name);
    number = -1;
    const CListedCopy* best = nullptr;
    for (size_t position : Candidates(listing, extension, base))
    {
        const CListedCopy& entry = listing.entries[position];
        std::wstring entryExtension;
        ExtensionOf(entry.title, entryExtension);
        if (!EqualsNoCase(entryExtension, extension))
            continue;
        long variant = VariantNumber(StripExtension(entry.title), base);
        if (variant > number)
        {
            number = variant;
            best = &entry;
        }
    }
    return best;
}

std::wstring NumberedTitle(const std::wstring& name, long number)
{
    std::wstring extension;
    ExtensionOf(name, extension);
    return StripExtension(name) + L"_" + std::to_wstring(number) + L"." + extension;
}

long VariantNumber(const std::wstring& titleBase, const std::wstring& base)
{
    if (EqualsNoCase(titleBase, base))
        return 0;
    if (titleBase.size() <= base.size() || !StartsWithNoCase(base, titleBase) || titleBase[base.size()] != L'_')
        return -1;
    std::wstring rest = titleBase.substr(base.size() + 1);
    wchar_t* end = nullptr;
    long number = wcstol(rest.c_str(), &end, 10);
    if (rest.empty() || *end != L'\0' || number < 1 || number > 2147483646)
        return -1;
    return number;
}

namespace
{
bool ListAfresh(CUploadJob& job, const CUploadService& service, CFolderListing& listing)
{
    listing = CFolderListing();
    if (!service.ListFolder(job, listing))
        return false;
    for (CListedCopy& copy : listing.entries)
        copy.listed = true;
    IndexListing(listing);
    listing.known = true;
    listing.folderId = job.request.folderId;
    listing.listedAt = GetTickCount64();
    return true;
}
} // namespace

bool FindCopy(CUploadJob& job, const std::wstring& name, bool& found, std::wstring& title)
{
    found = false;
    title.clear();
    CJobRequest& request = job.request;
    const CUploadService& service = ServiceOf(request.account);
    CFolderListing& listing = request.cache.listing;
    bool fresh = !listing.known || listing.folderId != request.folderId;
    if (fresh && !ListAfresh(job, service, listing))
        return false;

    long bestNumber = -1;
    const CListedCopy* best = BestCopy(listing, name, bestNumber);
    // Another client may have added, moved or deleted copies since an older listing.
    if (best != nullptr && best->listed && !fresh && GetTickCount64() - listing.listedAt > job.policy.readLifetimeMs)
    {
        if (!ListAfresh(job, service, listing))
            return false;
        best = BestCopy(listing, name, bestNumber);
    }
    if (best == nullptr)
        return true;

    bool identical = false;
    if (best->comparable && !service.CompareCopy(job, *best, identical))
        return false;
    bool update = !identical && request.updateChanged && best->updatable;
    if (!identical && !update)
    {
        title = NumberedTitle(name, bestNumber + 1);
        return true;
    }
    found = identical;
    if (identical)
        job.link = best->link;
    else
        job.updateSource = best->source;
    if (bestNumber > 0)
        title = best->title;
    return true;
}
