// How every failure of a request becomes the text the user reads.
#pragma once

#include "protocol/service_job.h"

#include <windows.h>

#include <string>

// "Access denied", "Forbidden", "Unsupported media type", else "HTTP n".
std::wstring HttpStatusText(DWORD status);
// The WinInet error codes the user meets most, else "WinInet error n".
std::wstring TransportErrorText(DWORD code);
// A failed SendRequest (kinds 1..4) into the job's result: JOB_STOPPED or JOB_ERROR and a text.
void RequestFailureToResult(int kind, CJobResult& result, const CHttpSession& session);
// The service's XML error reply ("errors" root, its first "error" child's code and
// internalReason). False, both empty, for any other reply.
bool ParseServiceError(const std::string& reply, std::wstring& message, std::wstring& detail);
// The error reply's texts, or the status text when the reply is not one.
void DescribeFailedReply(const std::string& reply, DWORD status, CJobResult& result);
