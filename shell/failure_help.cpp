/*
 * Picks the advice shown for a failed job. A refused account is answered by the service, because
 * the remedy differs; the other failures are looked up in a table by failure code and reason.
 * ItemDetails leaves the help line out when the answer is null.
 */
#include "shell/failure_help.h"

#include "engine/drive_stages.h"
#include "protocol/drive/drive_errors.h"
#include "protocol/request/retry_policy.h"

#include <cwchar>

namespace
{
// The service's reason (or the program's text) that names the failure; null matches any.
struct CFailureHelp
{
    // -1 matches whatever code the failure has, so that the reason alone decides.
    int failure;
    const wchar_t* reason;
    const wchar_t* text;
};

// The first matching row wins, so a row with a reason must stand before the row of the same
// failure whose reason is null; after it, it would not be reached.
const CFailureHelp HELP[] = {
    {FAILURE_UNREACHABLE, nullptr,
     L"The service could not be reached; Paperlift tries again when the connection is back."},
    {FAILURE_GIVE_UP_FILE, DRIVE_UNSTORABLE_NAME_TEXT,
     L"Windows allows the name, but the service would store it changed and never find the copy again. Rename "
     L"the file (or its folder), then press Upload."},
    {FAILURE_GIVE_UP_FILE, nullptr,
     L"The file could not be read: it was moved, deleted, or another program holds it."},
    {FAILURE_SERVICE_LIMIT, nullptr,
     L"The service asks for fewer uploads for a while; Paperlift waits and goes on by itself."},
    {FAILURE_END_RUN, L"storageQuotaExceeded",
     L"The account's storage is full. Make room in it, then press Upload."},
    {FAILURE_END_RUN, L"dailyLimitExceeded",
     L"The account's daily upload limit is reached. Press Upload again tomorrow."},
    {FAILURE_END_RUN, L"uploadLimitExceeded",
     L"The account's daily upload limit is reached. Press Upload again tomorrow."},
    {-1, L"UnsupportedMediaType",
     L"The account does not take files of this type. A premium account takes any file (Settings)."},
    {-1, L"Unsupported media type",
     L"The account does not take files of this type. A premium account takes any file (Settings)."},
};

bool Names(const CJobResult& result, const wchar_t* reason)
{
    // The whole text has to be equal, case included; a reason inside a longer sentence does not
    // match.
    return reason == nullptr || result.message == reason || result.detail == reason;
}
} // namespace

const wchar_t* FailureHelp(const CJobResult& result, ServiceKind service)
{
    // A refused account reads by the service: a password for the one, a sign-in for the other.
    if (result.failure == FAILURE_ACCOUNT)
    {
        // There is no default: a service kind not listed here goes on to the table below.
        switch (service)
        {
        case SERVICE_DOCUMENTS_LIST:
            return L"The e-mail address or password was refused. Open Settings to correct them.";
        case SERVICE_DRIVE:
            if (result.message == DRIVE_CLIENT_REFUSED_TEXT)
                return L"The desktop client was deleted, or its secret reset, in the cloud console. Sign out in "
                       L"Settings, enter the client's ID and secret (or a new client's), then sign in.";
            // The literal must stay equal to the message the job sets, or a user who is not signed
            // in reads that the sign-in expired.
            return result.message == L"Not signed in" ? L"Paperlift is not signed in: open Settings and sign in."
                                                      : L"Your sign-in has expired: open Settings and sign in again.";
        case SERVICE_WEBDAV:
            return L"The server refused the user name or password. Open Settings to correct them, or sign in again.";
        }
    }
    for (const CFailureHelp& help : HELP)
        if ((help.failure == -1 || help.failure == result.failure) && Names(result, help.reason))
            return help.text;
    return nullptr;
}
