// What a failure means to the user and what to do about it, from one table of the failures
// every service knows: a refused password or sign-in, a service out of reach, a file that
// cannot be read, a full storage, a daily cap, a type the account does not take.
#pragma once

#include "protocol/request/service_job.h"
#include "settings/settings.h"

// The explanation of a failed job of that service, or null when the status says it all.
const wchar_t* FailureHelp(const CJobResult& result, ServiceKind service);
