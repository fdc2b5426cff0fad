// One request of the Documents List protocol with its reply collected in memory, and what
// every such request needs: the job it runs for and where the service lives.
#pragma once

#include "protocol/documents_list/service_endpoints.h"
#include "protocol/request/service_job.h"

#include <streambuf>
#include <string>

struct CDocumentsContext
{
    CServiceJob& job;
    CServiceEndpoints endpoints;
};

struct CServiceReply
{
    DWORD status = 0;
    int kind = REQ_OK;
    std::string body;
};

// False when the request could not be completed; the job's result then holds the reason.
bool SendServiceRequest(CDocumentsContext& docs, const std::wstring& host, const wchar_t* verb,
                        const std::wstring& path, const std::wstring& headers, std::streambuf* body,
                        long long bodyLength, CServiceReply& reply);

// Marks the job's token refused when the documents host answered 401.
void NoteTokenRefusal(CDocumentsContext& docs, const std::wstring& host, DWORD status);
