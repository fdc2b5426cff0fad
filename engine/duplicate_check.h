// Stage 3 of a job: an earlier copy of the file in its folder, found by title (including
// the numbered variants "name_N.ext" this check gives) and confirmed byte by byte.
#pragma once

#include "protocol/service_job.h"

#include <string>

// found: an identical copy exists; title is then that copy's title when it is a numbered
// variant. Otherwise title is the numbered title to upload under, or empty for the name.
bool FindServerCopy(CServiceJob& job, const std::wstring& authToken, const std::wstring& name,
                    const std::wstring& folderId, const std::wstring& localPath, bool& found, std::wstring& title);

// Downloads the document and compares it with the local file as it arrives. True with
// found set: identical; true with found clear: different, or a copy that the service
// refuses to hand out (4xx); false: the comparison failed (the job's result says why).
bool CompareWithServerCopy(CServiceJob& job, const std::wstring& authToken, const std::wstring& contentSrc,
                           const std::wstring& localPath, bool& found);

// The number of a title's variant of base + "_" + N (1..2147483646), 0 for base itself,
// -1 for anything else. Titles and base are compared without regard to case.
long VariantNumber(const std::wstring& titleBase, const std::wstring& base);
