#include "shell/dav_sign_in.h"

#include "protocol/webdav/dav_files.h"
#include "protocol/webdav/login_flow.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "shell/browser_sign_in.h"
#include "shell/wait_box.h"
#include "util/scoped.h"
#include "util/text.h"

#include <objbase.h>

#include <algorithm>
#include <exception>
#include <functional>

namespace
{
// One sign-in as the worker sees it; failure stays empty after a success or a cancel.
struct CDavSignIn
{
    CDavEndpoint endpoint;
    DWORD waitMs = 0;
    std::wstring user;
    std::wstring password;
    std::wstring failure;
};

std::wstring Reason(const CJobResult& result)
{
    if (!result.detail.empty())
        return result.message.empty() ? result.detail : FormatText(L"%1 (%2)", result.message, result.detail);
    return result.message.empty() ? FormatText(L"Invalid server response") : result.message;
}

// The address's problem in words, empty when it is usable.
std::wstring AddressProblem(const std::wstring& address, CDavEndpoint& endpoint)
{
    switch (ParseDavAddress(address, endpoint))
    {
    case DAV_ADDRESS_OK:
        return std::wstring();
    case DAV_ADDRESS_PLAIN_HTTP:
        return FormatText(L"Paperlift sends a password over plain http:// only to this computer (localhost or "
                          L"127.0.0.1). Enter the server's https:// address.");
    default:
        return FormatText(L"Enter the folder's address as https://HOST/PATH/ (a Nextcloud server's is "
                          L"https://HOST/remote.php/dav/files/USER/), without a user name, password or query.");
    }
}

// Work on the box's thread, which reads XML replies through COM, so an exception there
// becomes a failure text instead of ending the program.
void RunWorker(std::wstring& failure, const std::function<void()>& work)
{
    CoInitialize(nullptr);
    CScopeGuard uninitialize([] { CoUninitialize(); });
    try
    {
        work();
    }
    catch (const std::exception& e)
    {
        failure = ToWide(e.what(), -1, CP_ACP);
    }
    catch (...)
    {
        failure = FormatText(L"Generic exception");
    }
}

std::wstring TestFinding(const CServiceJob& job, bool answered, const CDavReply& reply, const CDavResource& folder)
{
    if (!answered)
        return FormatText(L"The server could not be reached: %1", Reason(job.result));
    if (reply.status == 207 && folder.status == 200 && folder.collection)
        return folder.fileId ? FormatText(L"The folder is there, and the server accepted the user name and password.\n\n"
                                          L"It is a Nextcloud or ownCloud server: Paperlift recognises copies on it "
                                          L"by their checksums.")
                             : FormatText(L"The folder is there, and the server accepted the user name and password.\n\n"
                                          L"The server keeps no checksums: Paperlift recognises copies on it by "
                                          L"downloading and comparing them.");
    if (reply.status == 207)
        return FormatText(L"The address names a file, not a folder.");
    CJobResult failure;
    DavFailureToResult(reply.status, reply.body, failure);
    if (reply.status == 401)
        return FormatText(L"The server refused the user name or password: %1", Reason(failure));
    if (reply.status == 404)
        return FormatText(L"The server has no folder at this address.");
    return FormatText(L"The server answered: %1", Reason(failure));
}
} // namespace

void RunDavTest(HWND owner, const std::wstring& address, const std::wstring& user, const std::wstring& password)
{
    CDavEndpoint endpoint;
    std::wstring problem = AddressProblem(address, endpoint);
    if (!problem.empty())
    {
        ShowProblem(owner, problem);
        return;
    }
    CServiceJob job; // its stop event is the box's Cancel
    CDavContext dav(job, endpoint);
    dav.authorization = BasicAuthorization(user, password);
    CDavReply reply;
    CDavResource folder;
    bool answered = false;
    std::wstring failure;
    if (!RunWithWaitBox(owner, FormatText(L"Testing"), FormatText(L"Paperlift asks the server for the folder."),
                        job.stopEvent.Get(), [&] {
                            RunWorker(failure, [&] { answered = StatDavPath(dav, endpoint.folderPath, reply, folder); });
                        }) ||
        job.result.code == JOB_STOPPED)
        return;
    bool found = failure.empty() && answered && reply.status == 207 && folder.status == 200 && folder.collection;
    std::wstring text = failure.empty() ? TestFinding(job, answered, reply, folder) : failure;
    MessageBoxW(owner, text.c_str(), PRODUCT_TITLE, MB_OK | (found ? MB_ICONINFORMATION : MB_ICONWARNING));
}

namespace
{
// On the worker: the flow started, the browser opened on its page, the answer asked for
// until it comes, the time is up or the box is cancelled.
void SignIn(CServiceJob& job, CDavSignIn& signIn)
{
    CDavContext dav(job, signIn.endpoint); // the flow's requests carry no credentials
    CLoginFlow flow;
    if (!StartLoginFlow(dav, flow))
    {
        if (job.result.code != JOB_STOPPED)
            signIn.failure = FormatText(L"The sign-in could not start: %1", Reason(job.result));
        return;
    }
    if (!OpenInBrowser(flow.loginAddress))
    {
        signIn.failure = FormatText(L"The browser could not be opened.");
        return;
    }
    ULONGLONG end = GetTickCount64() + signIn.waitMs;
    for (;;)
    {
        int outcome = PollLoginFlow(dav, flow, signIn.user, signIn.password);
        if (outcome == LOGIN_GRANTED || (outcome == LOGIN_FAILED && job.result.code == JOB_STOPPED))
            return;
        if (outcome == LOGIN_FAILED)
        {
            signIn.failure = FormatText(L"The sign-in could not be completed: %1", Reason(job.result));
            return;
        }
        ULONGLONG now = GetTickCount64();
        if (now >= end)
        {
            signIn.failure = FormatText(L"No answer came from the browser in time. You are not signed in.");
            return;
        }
        DWORD pause = static_cast<DWORD>(std::min<ULONGLONG>(DAV_SIGN_IN_POLL_MS, end - now));
        if (WaitForSingleObject(job.stopEvent.Get(), pause) == WAIT_OBJECT_0)
            return;
    }
}
} // namespace

bool RunDavSignIn(HWND owner, const std::wstring& address, std::wstring& user, std::wstring& password)
{
    CDavSignIn signIn;
    std::wstring problem = AddressProblem(address, signIn.endpoint);
    std::wstring root;
    if (problem.empty() && !NextcloudRootPath(signIn.endpoint, root))
        problem = FormatText(L"Signing in with the browser needs a Nextcloud server's address: "
                             L"https://HOST/remote.php/dav/files/USER/");
    if (!problem.empty())
    {
        ShowProblem(owner, problem);
        return false;
    }
    CServiceJob job; // its stop event is the box's Cancel
    signIn.waitMs = SignInWaitMs(DAV_SIGN_IN_WAIT_SECONDS);
    if (!RunWithWaitBox(owner, FormatText(L"Signing in"),
                        FormatText(L"Sign in to your Nextcloud server in the browser. Paperlift waits for its answer."),
                        job.stopEvent.Get(), [&] { RunWorker(signIn.failure, [&] { SignIn(job, signIn); }); }))
        return false;
    if (signIn.password.empty())
    {
        if (!signIn.failure.empty())
            ShowProblem(owner, signIn.failure);
        return false;
    }
    CSettings& settings = GetSettings();
    settings.davUrl = address;
    settings.davUser = signIn.user;
    settings.davPassword = signIn.password;
    settings.SaveDavAccount();
    user = signIn.user;
    password = signIn.password;
    return true;
}

void RunDavSignOut(HWND owner)
{
    CSettings& settings = GetSettings();
    CDavEndpoint endpoint;
    std::wstring root;
    bool ended = true;
    if (!settings.davPassword.empty() && AddressProblem(settings.davUrl, endpoint).empty() &&
        NextcloudRootPath(endpoint, root))
    {
        CServiceJob job;
        CDavContext dav(job, endpoint);
        dav.authorization = BasicAuthorization(settings.davUser, settings.davPassword);
        std::wstring failure;
        RunWithWaitBox(owner, FormatText(L"Signing out"),
                       FormatText(L"Paperlift is ending its app password at the server."), job.stopEvent.Get(),
                       [&] { RunWorker(failure, [&] { ended = DeleteAppPassword(dav); }); });
    }
    // Whatever the server said, the password is gone here: an unreachable server must not
    // keep the user in.
    settings.davPassword.clear();
    settings.SaveDavAccount();
    if (!ended)
        ShowProblem(owner, FormatText(L"You are signed out, but the server did not confirm the end of the app "
                                      L"password. To end it, delete it in your Nextcloud's personal settings under "
                                      L"Security, Devices & sessions."));
}
