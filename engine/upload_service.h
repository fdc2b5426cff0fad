// A service the files can go to, as the upload job and the shell see it: a table of the four
// stages' service-specific steps, and the questions the shell asks of an account. The one
// job (engine/upload_job.h) runs the stages over the table; each service fills it in with
// only what truly differs: how the account is authorized, how a folder path is resolved and
// folders created, how a folder is listed and a copy compared, how the bytes go up.
#pragma once

#include "engine/service_accounts.h"

#include <string>

struct CUploadJob;
struct CFolderListing;
struct CListedCopy;

struct CUploadService
{
    // Stage 1, run when AccountAuthorized is false: the token every later request carries.
    bool (*AccountAuthorized)(const CUploadJob& job);
    bool (*Authorize)(CUploadJob& job);
    // Stage 2, run without a folder id: the job's remote folder path into its folder id,
    // creating the missing folders (created: at least one was, so it holds no copy yet;
    // known: the id came from what the run knew of the folders, without a request).
    bool (*ResolveFolder)(CUploadJob& job, bool& created, bool& known);
    // Stage 3: the documents directly inside the job's folder, appended to the listing;
    // and whether a listed comparable copy holds exactly the local file's bytes.
    bool (*ListFolder)(CUploadJob& job, CFolderListing& listing);
    bool (*CompareCopy)(CUploadJob& job, const CListedCopy& copy, bool& identical);
    // Stage 4: the file under the name into the job's folder; the stored document joins the
    // run's listing when that is the folder's.
    bool (*Upload)(CUploadJob& job, const std::wstring& name);
    // Forgets what the run knows of the account's folders (a folder may be gone).
    void (*DropFolders)(CFolderCache& cache);
    // A refused token is dropped, so that the next job authorizes afresh.
    void (*DropToken)(CServiceAccount& account);

    // The shell's questions. Whether the account can upload at all (an address and password,
    // a sign-in); the account as the window's title names it after the product (empty: none;
    // the service after the address where it is not the Documents List, and what became of
    // its sign-in);
    // whether it takes a file of this extension and size (-1: unknown).
    bool (*AccountReady)(const CServiceAccount& account);
    std::wstring (*AccountAddress)(const CServiceAccount& account);
    bool (*AcceptsFile)(const CServiceAccount& account, const std::wstring& extension, long long size);
    // Whether the tokens of returned (a finished job's account) belong to current's sign-in,
    // also when the job's sign-in replaced them.
    bool (*SameSignIn)(const CServiceAccount& current, const CServiceAccount& returned);

    // Whether an upload a job left unfinished goes on in a later job of the file (the
    // service keeps its session); the other services' jobs hand back no pending upload.
    bool resumesUploads;
};

// The table of the account's service.
const CUploadService& ServiceOf(const CServiceAccount& account);
