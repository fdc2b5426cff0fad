// One request of the protocol with its reply collected in memory.
#pragma once

#include "protocol/service_job.h"

#include <streambuf>
#include <string>

struct CServiceReply
{
    DWORD status = 0;
    int kind = REQ_OK;
    std::string body;
};

// False when the request could not be completed; the job's result then holds the reason.
bool SendServiceRequest(CServiceJob& job, const std::wstring& host, const wchar_t* verb, const std::wstring& path,
                        const std::wstring& headers, std::streambuf* body, long long bodyLength, CServiceReply& reply);

// Marks the job's token refused when the documents host answered 401.
void NoteTokenRefusal(CServiceJob& job, const std::wstring& host, DWORD status);
