#include "engine/upload_service.h"

#include "engine/documents_list_stages.h"
#include "engine/drive_stages.h"
#include "engine/webdav_stages.h"

namespace
{
const CUploadService& TableOf(const CDocumentsListAccount&)
{
    return DOCUMENTS_LIST_SERVICE;
}

const CUploadService& TableOf(const CDriveAccount&)
{
    return DRIVE_SERVICE;
}

const CUploadService& TableOf(const CWebDavAccount&)
{
    return WEBDAV_SERVICE;
}
} // namespace

const CUploadService& ServiceOf(const CServiceAccount& account)
{
    return std::visit([](const auto& serviceAccount) -> const CUploadService& { return TableOf(serviceAccount); },
                      account);
}
