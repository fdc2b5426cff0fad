// How a failure of any service's request becomes the text the user reads: the statuses and
// platform errors every service meets.
#pragma once

#include "protocol/request/service_job.h"

#include <windows.h>

#include <string>

// "Access denied", "Forbidden", "Unsupported media type", else "HTTP n".
std::wstring HttpStatusText(DWORD status);
// The WinInet error codes the user meets most, else "WinInet error n".
std::wstring TransportErrorText(DWORD code);
// A failed SendRequest (kinds 1..4) into the job's result: JOB_STOPPED or JOB_ERROR and a text.
void RequestFailureToResult(int kind, CJobResult& result, const CHttpSession& session);
