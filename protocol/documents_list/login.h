// ClientLogin: the account's address and password for the token every later request carries.
#pragma once

#include "protocol/documents_list/service_request.h"

#include <string>

// On success authToken holds the reply's "Auth" value. A refusal (any status but 200 and
// 5xx, or any reply with an "Error" line) or a reply without a token is JOB_FATAL; a 5xx
// without an "Error" line is JOB_ERROR; transport failures are JOB_ERROR or JOB_STOPPED.
bool Login(CDocumentsContext& docs, const std::wstring& user, const std::wstring& password, std::wstring& authToken);

// The five-field form, exactly as sent.
std::string BuildLoginBody(const std::wstring& user, const std::wstring& password);
