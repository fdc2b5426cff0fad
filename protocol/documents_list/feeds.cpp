#include "protocol/documents_list/feeds.h"

#include "protocol/documents_list/documents_service.h"
#include "protocol/documents_list/failures.h"
#include "protocol/documents_list/framing.h"
#include "protocol/documents_list/service_request.h"
#include "service_constants.h"
#include "util/paths.h"
#include "util/text.h"
#include "xml/xml.h"

#include <functional>

namespace
{
using CPageParser = std::function<bool(const std::string& reply, int& entryCount, std::wstring& nextLink)>;

bool IsNextLink(const CXmlElement& e)
{
    return GetTagName(e) == L"link" && GetAttribute(e, L"rel") == L"next";
}

bool IsParentLink(const CXmlElement& e)
{
    return GetTagName(e) == L"link" && GetAttribute(e, L"rel") == SERVICE_PARENT_RELATION;
}

// One page: false when it is not a feed; otherwise every "entry" child goes to readEntry
// and counts, and the last "next" link is kept.
bool WalkFeedPage(const std::string& reply, int& entryCount, std::wstring& nextLink,
                  const std::function<void(const CXmlElement& entry)>& readEntry)
{
    entryCount = 0;
    nextLink.clear();
    CXmlDocument doc;
    if (!LoadXml(doc, reply) || GetTagName(doc.root) != L"feed")
        return false;
    for (const CXmlElement& child : Children(doc.root))
    {
        if (IsNextLink(child))
        {
            nextLink = GetAttribute(child, L"href");
        }
        else if (GetTagName(child) == L"entry")
        {
            ++entryCount;
            readEntry(child);
        }
    }
    return true;
}

// GETs the feed page after page until a page without entries or without a next link.
// The all-folders feed insists that next links stay on the documents host; the contents
// feed requests the link's path on the documents host whatever host it names.
bool ReadFeed(CDocumentsContext& docs, const std::wstring& authToken, std::wstring path, bool nextLinkMustStayOnHost,
              const CPageParser& parsePage)
{
    const std::wstring& docsHost = docs.endpoints.docsHost;
    std::wstring headers = BuildRequestHeaders(authToken, nullptr, 0, docsHost);
    for (;;)
    {
        CServiceReply reply;
        if (!SendServiceRequest(docs, docsHost, L"GET", path, headers, nullptr, 0, reply))
            return false;
        if (reply.status != 200)
        {
            DescribeFailedReply(reply.body, reply.status, docs.job.result);
            return false;
        }
        int entryCount = 0;
        std::wstring nextLink;
        if (!parsePage(reply.body, entryCount, nextLink))
        {
            docs.job.result.message = FormatText(L"Error parsing server reply");
            return false;
        }
        if (entryCount == 0 || nextLink.empty())
            return true;
        std::wstring host, objectName;
        if (!SplitHttpsUrl(nextLink, host, objectName) || (nextLinkMustStayOnHost && !EqualsNoCase(host, docsHost)))
        {
            docs.job.result.message = FormatText(L"Error parsing server reply");
            return false;
        }
        path = objectName;
    }
}
} // namespace

uint32_t IdChecksum(const std::wstring& text)
{
    uint32_t sum = 0;
    size_t pairs = text.size() / 2;
    for (size_t i = 0; i < pairs; ++i)
        sum +=
            static_cast<uint16_t>(text[2 * i]) | (static_cast<uint32_t>(static_cast<uint16_t>(text[2 * i + 1])) << 16);
    if (text.size() % 2 != 0)
    {
        uint16_t last = static_cast<uint16_t>(text.back());
        sum += (last & 0xFF) + (last >> 8);
    }
    return sum;
}

bool ParseFolderFeed(const std::string& reply, const std::wstring& docsHost, std::vector<CFolderRecord>& records,
                     int& entryCount, std::wstring& nextLink)
{
    return WalkFeedPage(reply, entryCount, nextLink, [&](const CXmlElement& child) {
        CFolderRecord record;
        std::vector<std::wstring> parents;
        bool parentLinked = false;
        for (const CXmlElement& field : Children(child))
        {
            std::wstring tag = GetTagName(field);
            if (tag == L"id")
            {
                record.id = RemovePrefix(GetText(field), FolderIdPrefixLength(docsHost));
                record.idHash = IdChecksum(record.id);
            }
            else if (tag == L"title")
            {
                record.title = GetText(field);
            }
            else if (IsParentLink(field))
            {
                parentLinked = true;
                std::wstring parentId = RemovePrefix(GetAttribute(field, L"href"), ParentLinkPrefixLength(docsHost));
                if (!parentId.empty())
                    parents.push_back(parentId);
            }
        }
        if (record.id.empty())
            return;
        // A folder in several folders is placed under each of them; one whose only parent
        // links cannot be read is left out like one whose parent is missing.
        if (!parentLinked)
            records.push_back(record);
        for (const std::wstring& parentId : parents)
        {
            record.parentId = parentId;
            record.parentHash = IdChecksum(parentId);
            records.push_back(record);
        }
    });
}

namespace
{
// Appends the entry when the folder's listing holds it: a document (no folder) with a
// resource id and a title, whose parent is the folder (none for the top level).
void ReadContentsEntry(const CXmlElement& element, const std::wstring& docsHost, const std::wstring& folderId,
                       std::vector<CFeedEntry>& entries)
{
    CFeedEntry entry;
    bool parentLinked = false;
    bool inFolder = false;
    for (const CXmlElement& field : Children(element))
    {
        std::wstring tag = GetTagName(field);
        if (tag == L"gd:resourceId")
        {
            std::wstring text = GetText(field);
            size_t colon = text.find(L':');
            if (colon == std::wstring::npos)
                continue;
            if (colon > 0)
                entry.kind = text.substr(0, colon);
            if (colon + 1 < text.size())
                entry.resourceId = text.substr(colon + 1);
        }
        else if (tag == L"title")
        {
            entry.title = GetText(field);
        }
        else if (tag == L"content")
        {
            entry.contentType = GetAttribute(field, L"type");
            entry.contentSrc = GetAttribute(field, L"src");
        }
        else if (tag == L"link" && GetAttribute(field, L"rel") == L"alternate")
        {
            entry.alternateLink = GetAttribute(field, L"href");
        }
        else if (IsParentLink(field))
        {
            // An item in several folders carries a link to each.
            parentLinked = true;
            inFolder =
                inFolder || RemovePrefix(GetAttribute(field, L"href"), ParentLinkPrefixLength(docsHost)) == folderId;
        }
    }
    if (!parentLinked)
        inFolder = folderId.empty();
    if (!entry.resourceId.empty() && !entry.title.empty() && inFolder && entry.kind != L"folder")
        entries.push_back(entry);
}
} // namespace

bool ParseContentsFeed(const std::string& reply, const std::wstring& docsHost, const std::wstring& folderId,
                       std::vector<CFeedEntry>& entries, int& entryCount, std::wstring& nextLink)
{
    return WalkFeedPage(reply, entryCount, nextLink,
                        [&](const CXmlElement& child) { ReadContentsEntry(child, docsHost, folderId, entries); });
}

bool ParseStoredEntry(const std::string& reply, const std::wstring& docsHost, const std::wstring& folderId,
                      std::vector<CFeedEntry>& entries)
{
    CXmlDocument doc;
    if (!LoadXml(doc, reply) || GetTagName(doc.root) != L"entry")
        return false;
    ReadContentsEntry(doc.root, docsHost, folderId, entries);
    return true;
}

bool FetchFolderList(CDocumentsContext& docs, const std::wstring& authToken, std::vector<CFolderRecord>& records)
{
    return ReadFeed(docs, authToken, ALL_FOLDERS_PATH, true,
                    [&](const std::string& reply, int& entryCount, std::wstring& nextLink) {
                        return ParseFolderFeed(reply, docs.endpoints.docsHost, records, entryCount, nextLink);
                    });
}

bool ListFolderContents(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& folderId,
                        std::vector<CFeedEntry>& entries)
{
    entries.clear();
    return ReadFeed(docs, authToken, FolderContentsPath(folderId), false,
                    [&](const std::string& reply, int& entryCount, std::wstring& nextLink) {
                        return ParseContentsFeed(reply, docs.endpoints.docsHost, folderId, entries, entryCount,
                                                 nextLink);
                    });
}
