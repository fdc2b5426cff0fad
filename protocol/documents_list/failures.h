// How the Documents List service's error replies become the text the user reads, beside the
// failure texts every service shares.
#pragma once

#include "protocol/request/request_failures.h"

#include <windows.h>

#include <string>

// The service's XML error reply ("errors" root, its first "error" child's code and
// internalReason). False, both empty, for any other reply.
bool ParseServiceError(const std::string& reply, std::wstring& message, std::wstring& detail);
// The error reply's texts, or the status text when the reply is not one.
void DescribeFailedReply(const std::string& reply, DWORD status, CJobResult& result);
