/*
 * Turns a remote folder path into a folder id on the documents service, creating the folders that
 * are missing. The flat list of folder records is fetched once and built into a tree, which the
 * caller keeps between calls. Each path is walked down that tree by title; where the walk stops,
 * the rest of the path is created one folder at a time, and each new folder is added to the tree
 * so that the next path finds it without another fetch.
 */
#include "engine/remote_folders.h"

#include "protocol/documents_list/documents_service.h"
#include "protocol/documents_list/failures.h"
#include "protocol/documents_list/framing.h"
#include "protocol/documents_list/service_request.h"
#include "service_constants.h"
#include "util/paths.h"
#include "util/text.h"
#include "xml/xml.h"

#include <sstream>

namespace
{
// Places the records below node, depth first. unplaced is shared by the whole recursion and counts
// the records without a node yet, so the scans end as soon as it reaches zero. A record whose
// parent is never reached stays out of the tree.
void AttachChildFolders(CRemoteFolder& node, std::vector<CFolderRecord>& records, size_t& unplaced)
{
    // Every node first collects its direct children, then descends into them.
    for (CFolderRecord& record : records)
    {
        if (unplaced == 0)
            break;
        // The hash is compared first as the cheap test; the id then decides, since two ids may
        // share a hash. The used mark places a record once only, which also ends the recursion if
        // records name each other as parents.
        if (record.used || record.parentHash != node.idHash || record.parentId != node.id)
            continue;
        node.subfolders.push_back({record.id, record.idHash, record.title, {}});
        record.used = true;
        --unplaced;
    }
    // node.subfolders no longer grows here, so the references to its children stay valid during
    // the descent.
    for (CRemoteFolder& child : node.subfolders)
    {
        if (unplaced == 0)
            break;
        AttachChildFolders(child, records, unplaced);
    }
}

// Of several subfolders whose titles differ at most in case, the first in the list is taken.
CRemoteFolder* FindSubfolder(CRemoteFolder& node, const std::wstring& title)
{
    for (CRemoteFolder& child : node.subfolders)
        if (EqualsNoCase(child.title, title))
            return &child;
    return nullptr;
}
} // namespace

// Expects records with used still clear. For example, with A at the top, B inside A and C inside a
// folder that is not listed, unplaced goes from 3 to 2 with A and to 1 with B; C is left out.
void BuildFolderTree(CRemoteFolder& root, std::vector<CFolderRecord>& records)
{
    root = {L"", 0, L"ROOT", {}};
    size_t unplaced = records.size();
    for (CFolderRecord& record : records)
    {
        if (!record.parentId.empty())
            continue;
        root.subfolders.push_back({record.id, record.idHash, record.title, {}});
        record.used = true;
        --unplaced;
    }
    for (CRemoteFolder& child : root.subfolders)
    {
        if (unplaced == 0)
            break;
        AttachChildFolders(child, records, unplaced);
    }
}

std::string BuildFolderEntry(const std::wstring& name)
{
    CComRef<IXMLDOMDocument> doc = CreateXmlDocument();
    CComRef<IXMLDOMNode> entry = AppendElement(doc.Get(), L"entry", nullptr);
    SetAttribute(entry.Get(), L"xmlns", SERVICE_ATOM_NAMESPACE);
    CComRef<IXMLDOMNode> category = AppendElement(doc.Get(), L"category", entry.Get());
    SetAttribute(category.Get(), L"scheme", SERVICE_KIND_SCHEME);
    SetAttribute(category.Get(), L"term", SERVICE_FOLDER_TERM);
    AppendTitle(doc.Get(), entry.Get(), name.c_str());
    std::ostringstream body;
    WriteXmlBody(body, doc.Get());
    return body.str();
}

// True only with a usable id in newId: any status but 201 is a failure, and so is a 201 whose
// reply yields no id, because nothing could then be uploaded into the folder or created inside it.
bool CreateFolder(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& name,
                  const std::wstring& parentId, std::wstring& newId)
{
    newId.clear();
    std::string body = BuildFolderEntry(name);
    const std::wstring& docsHost = docs.endpoints.docsHost;
    std::wstring headers =
        BuildRequestHeaders(authToken, L"application/atom+xml", static_cast<long long>(body.size()), docsHost);
    std::stringbuf bodyStream(body, std::ios::in);
    CServiceReply reply;
    if (!SendServiceRequest(docs, docsHost, L"POST", FolderPostPath(parentId), headers, &bodyStream,
                            static_cast<long long>(body.size()), reply))
        return false;
    if (reply.status != 201)
    {
        DescribeFailedReply(reply.body, reply.status, docs.job.result);
        return false;
    }
    CXmlDocument doc;
    if (LoadXml(doc, reply.body) && GetTagName(doc.root) == L"entry")
        newId = RemovePrefix(SelectChildText(doc.root, L"id"), FolderIdPrefixLength(docsHost));
    if (newId.empty())
    {
        docs.job.result.message = FormatText(L"Error parsing server reply");
        return false;
    }
    return true;
}

// Creates components[first] and those after it, each inside the one before. folderId is set only
// once the whole chain exists.
bool CreateFolderChain(CDocumentsContext& docs, const std::wstring& authToken,
                       const std::vector<std::wstring>& components, size_t first, CRemoteFolder& parent,
                       std::wstring& folderId)
{
    // Folders created before a failure stay; the next attempt finds them and goes on.
    CRemoteFolder* node = &parent;
    for (size_t i = first; i < components.size(); ++i)
    {
        std::wstring created;
        if (!CreateFolder(docs, authToken, components[i], node->id, created))
            return false;
        uint32_t hash = IdChecksum(created);
        node->subfolders.push_back({created, hash, components[i], {}});
        // The pointer into subfolders stays good: the next folder is added to this new node's own
        // list, not to the list that holds it.
        node = &node->subfolders.back();
    }
    folderId = node->id;
    return true;
}

bool ResolveRemoteFolder(CDocumentsContext& docs, const std::wstring& authToken, const std::wstring& remoteFolderPath,
                         CFolderTree& tree, std::wstring& folderId, bool& created)
{
    created = false;
    // An empty path is the top folder, whose id is empty; it needs neither the tree nor a request.
    if (remoteFolderPath.empty())
    {
        folderId.clear();
        return true;
    }
    if (!tree.known)
    {
        std::vector<CFolderRecord> records;
        if (!FetchFolderList(docs, authToken, records))
            return false;
        BuildFolderTree(tree.root, records);
        // Set only after the list was fetched and built, so a failed fetch is tried again by the
        // next call.
        tree.known = true;
    }

    std::vector<std::wstring> components;
    SplitPath(remoteFolderPath, components);
    CRemoteFolder* node = &tree.root;
    size_t matched = 0;
    // With components A, B and C and only A in the tree, matched ends at 1 and node at A; B is
    // then created inside A, C inside B, and the id of C is the result.
    for (; matched < components.size(); ++matched)
    {
        CRemoteFolder* child = FindSubfolder(*node, components[matched]);
        if (child == nullptr)
            break;
        node = child;
    }
    if (matched == components.size())
    {
        folderId = node->id;
        return true;
    }
    std::wstring newId;
    if (!CreateFolderChain(docs, authToken, components, matched, *node, newId))
    {
        // What else went wrong is not known: the next resolution reads the feed afresh.
        tree = CFolderTree();
        return false;
    }
    folderId = newId;
    created = true;
    return true;
}
