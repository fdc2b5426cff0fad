// Nextcloud's sign-in through the user's browser (Login Flow v2 of the server's developer
// manual) and the end of an app password. Both go to the account's own server, at its path
// before "remote.php/"; addresses in the server's answers are followed only when they lie
// on that same server (scheme, host and port), so neither the browser nor the poll is ever
// sent elsewhere.
#pragma once

#include "protocol/webdav/dav_request.h"

#include <string>

struct CLoginFlow
{
    std::wstring loginAddress; // the page the browser opens, rebuilt from its checked parts
    std::wstring pollPath;     // where the answer is asked for
    std::wstring token;        // the poll's secret
};

// The answer to the flow's start: the poll's token and path, and the login page, which
// must lie on the endpoint's own server and be written in plain address characters only (it
// is handed to the browser's command line). False, flow empty, for any other answer.
bool ParseLoginFlow(const CDavEndpoint& endpoint, const std::string& body, CLoginFlow& flow);
// The granted flow's answer; false unless it names both.
bool ParseLoginGrant(const std::string& body, std::wstring& loginName, std::wstring& appPassword);

// POST ROOT/index.php/login/v2 without credentials. False with the job's result set (the
// address has not the Nextcloud form, the server refused, or its answer is not usable).
bool StartLoginFlow(CDavContext& dav, CLoginFlow& flow);

enum
{
    LOGIN_GRANTED = 0, // loginName and appPassword hold the server's answer
    LOGIN_PENDING = 1, // 404: the user has not finished in the browser yet
    LOGIN_FAILED = 2,  // the job's result says why
};

// One poll: POST the token as a form to the poll path.
int PollLoginFlow(CDavContext& dav, const CLoginFlow& flow, std::wstring& loginName, std::wstring& appPassword);

// DELETE ROOT/ocs/v2.php/core/apppassword with the app password as the context's
// credentials. False with the job's result set when the server did not confirm it (200).
bool DeleteAppPassword(CDavContext& dav);
