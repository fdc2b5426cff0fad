// A copy's bytes downloaded and compared with the local file as they arrive, for the
// services that list no checksum: a copy of another size, or with another byte, ends the
// download at once, but for a short rest, read to its end so that the connection is kept.
#pragma once

#include "protocol/request/service_job.h"

#include <string>

// GETs host/path with the header lines (and the transport's options). True when the
// request was answered: status is then the reply's, identical true only for a 200 whose
// bytes are the local file's exactly (a 200 that ended at a difference is identical false),
// and for any other status errorBody holds the reply. False when the comparison failed (the
// job's result says why).
bool DownloadAndCompare(CServiceJob& job, const std::wstring& host, const std::wstring& path,
                        const std::wstring& headers, const std::wstring& localPath, DWORD& status,
                        std::string& errorBody, bool& identical, const CRequestOptions& options = {});
