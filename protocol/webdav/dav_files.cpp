/*
 * Runs the uploader's WebDAV operations, each as one request handed to CallDav, which repeats it
 * while the server asks for patience. Listing and lookup share Propfind, which also parses a 207
 * body into resources; ListDavFolder then works out from the paths which response is the folder
 * and which are its members. A false return or DAV_PUT_FAILED leaves the reason in dav.job.result,
 * while StatDavPath hands other statuses back for its caller to judge.
 */
#include "protocol/webdav/dav_files.h"

#include "protocol/request/request_text.h"
#include "util/text.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr wchar_t XML_CONTENT_TYPE[] = L"application/xml; charset=utf-8";

struct CPlacedResource
{
    std::vector<std::wstring> segments;
    // Points into the vector that Propfind filled, which must stay alive and unchanged while this
    // is in use.
    const CDavResource* resource = nullptr;
};

bool ParseFailure(CDavContext& dav)
{
    dav.job.result.code = JOB_ERROR;
    dav.job.result.message = FormatText(L"Error parsing server reply");
    return false;
}

// A PROPFIND of the path: true with the reply, and for a 207 its resources (at least one).
bool Propfind(CDavContext& dav, const std::wstring& path, const wchar_t* depth, CDavReply& reply,
              std::vector<CDavResource>& resources)
{
    CDavRequest request;
    request.verb = L"PROPFIND";
    request.path = path;
    request.headers = HeaderLine(L"Depth", depth) + HeaderLine(L"Content-Type", XML_CONTENT_TYPE);
    request.body = DAV_PROPFIND_BODY;
    resources.clear();
    if (!CallDav(dav, request, reply))
        return false;
    if (reply.status != 207)
        return true;
    // A 207 that parses but holds no response fails too, so after true a 207 comes with at least
    // one resource.
    return ParseMultistatus(reply.body, resources) && !resources.empty() ? true : ParseFailure(dav);
}

CDavEntry EntryOf(const CDavResource& resource, std::wstring name)
{
    return {std::move(name), resource.collection, resource.size, resource.checksums};
}

bool IsBelow(const std::vector<std::wstring>& member, const std::vector<std::wstring>& folder)
{
    // With folder {a, b}, {a, b, c} is below it, but {a, b} and {a, b, c, d} are not. The size
    // test comes first and keeps std::equal from reading past the end of a shorter member.
    return member.size() == folder.size() + 1 && std::equal(folder.begin(), folder.end(), member.begin());
}
} // namespace

bool ListDavFolder(CDavContext& dav, const std::wstring& folderPath, CDavListing& listing)
{
    listing = CDavListing();
    CDavReply reply;
    std::vector<CDavResource> resources;
    if (!Propfind(dav, folderPath, L"1", reply, resources))
        return false;
    if (reply.status != 207)
    {
        DavFailureToResult(reply.status, reply.body, dav.job.result);
        return false;
    }
    std::vector<CPlacedResource> placed;
    const CPlacedResource* folder = nullptr;
    for (const CDavResource& resource : resources)
    {
        CPlacedResource place{{}, &resource};
        if (DavPathSegments(dav.endpoint, resource.href, place.segments))
            placed.push_back(std::move(place));
    }
    // Runs only once placed is complete, because a later push_back could move the elements folder
    // points to. Among equally short paths the first one wins.
    for (const CPlacedResource& place : placed)
        if (folder == nullptr || place.segments.size() < folder->segments.size())
            folder = &place;
    if (folder == nullptr)
        return ParseFailure(dav);
    if (folder->resource->status != 200)
    {
        DavFailureToResult(folder->resource->status, std::string(), dav.job.result);
        return false;
    }
    listing.keepsChecksums = folder->resource->fileId;
    for (const CPlacedResource& place : placed)
        if (place.resource->status == 200 && IsBelow(place.segments, folder->segments))
            listing.members.push_back(EntryOf(*place.resource, place.segments.back()));
    return true;
}

bool StatDavPath(CDavContext& dav, const std::wstring& path, CDavReply& reply, CDavResource& resource)
{
    resource = CDavResource();
    std::vector<CDavResource> resources;
    if (!Propfind(dav, path, L"0", reply, resources))
        return false;
    // For a status other than 207 the resource keeps its defaults, status 200 among them, so
    // reply.status has to be looked at first.
    if (!resources.empty())
        resource = resources.front();
    return true;
}

bool MakeDavFolder(CDavContext& dav, const std::wstring& folderPath, bool& made)
{
    CDavRequest request;
    request.verb = L"MKCOL";
    request.path = folderPath;
    CDavReply reply;
    if (!CallDav(dav, request, reply))
        return false;
    // A 405 may also answer the second sending of a MKCOL whose first one got through; made is
    // then false although this call created the folder.
    made = reply.status == 201;
    if (made || reply.status == 405)
        return true;
    DavFailureToResult(reply.status, reply.body, dav.job.result);
    return false;
}

int PutDavFile(CDavContext& dav, const std::wstring& filePath, const std::wstring& localPath, long long size,
               const std::wstring& checksum)
{
    {
        // Both values change under one lock, so a reader that takes it sees them together; the
        // block releases it before the transfer starts.
        CLock lock(dav.job.session.lock);
        dav.job.totalBytes = size;
        dav.job.bytesConfirmed = 0;
    }
    CDavRequest request;
    request.verb = L"PUT";
    request.path = filePath;
    request.headers = HeaderLine(L"If-None-Match", L"*") + HeaderLine(L"Content-Type", L"application/octet-stream");
    if (!checksum.empty())
        request.headers += HeaderLine(L"OC-Checksum", checksum);
    request.filePath = localPath;
    request.fileLength = size;
    CDavReply reply;
    if (!CallDav(dav, request, reply))
        return DAV_PUT_FAILED;
    if (reply.status == 201 || reply.status == 204)
        return DAV_PUT_STORED;
    if (reply.status == 412)
        return DAV_PUT_NAME_TAKEN;
    DavFailureToResult(reply.status, reply.body, dav.job.result);
    return DAV_PUT_FAILED;
}
