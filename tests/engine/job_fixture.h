// Upload jobs run for real, for either service: the process's job, a message-only window
// that receives its WM_APP_JOBDONE, and the emulator behind both services, the test account
// logged in to the Documents List and signed in to Drive, Drive's back-off a hundredth of
// the program's. The test's service (tests/engine/service_cases.h) is the Documents List
// unless the test runs for each service.
#pragma once

#include "engine/upload_job.h"
#include "protocol/drive/multipart_upload.h"
#include "tests/support/service_fixture.h"

#include <string>
#include <vector>

inline constexpr wchar_t FOLDER_TYPE[] = L"application/vnd.google-apps.folder";
inline constexpr wchar_t DOCUMENT_TYPE[] = L"application/vnd.google-apps.document";

// A finished job as the tests read it: its outcome, and the Documents List token it handed
// back (empty for the other services).
struct CJobRun : CJobOutcome
{
    std::wstring token;
};

struct CServiceCase;
extern const CServiceCase DOCUMENTS_LIST_CASE;
extern const CServiceCase DRIVE_CASE;

class UploadJobTest : public ServiceTest
{
  public:
    // The test account of each service as a job starts with it: with the token an earlier
    // job of the run obtained, or without one, so that the job authorizes first.
    CServiceAccount DocumentsListAccount(bool withToken) const;
    CServiceAccount DriveAccount(bool withToken) const;

  protected:
    void SetUp() override;
    void TearDown() override;

    static CJobRequest Request(CServiceAccount account, const std::wstring& folderId, const std::wstring& path,
                               const std::wstring& remotePath, bool convert = false);
    // A job of the test's service into the folder (empty: the job resolves the remote path),
    // never converted.
    CJobRequest JobOf(const std::wstring& folderId, const std::wstring& path, const std::wstring& remotePath,
                      bool withToken = true) const;
    // A job of the Documents List account with the token given (empty: it logs in first).
    CJobRequest DocumentsRequest(const std::wstring& token, const std::wstring& folderId, const std::wstring& path,
                                 const std::wstring& remotePath, bool convert = true);
    // A job of the Drive account with the sign-in as the run keeps it (signIn).
    CJobRequest DriveRequest(const std::wstring& path, const std::wstring& remotePath, bool convert = false);

    // With a cache, the job starts with it and with the upload the job before left unfinished,
    // and Collect hands both back, as the window passes them from job to job (the unfinished
    // upload with the file's row).
    void Start(CJobRequest request, CFolderCache* cache = nullptr);
    // The started job to its end (unless stopped: then at once), finished as the window
    // finishes it: the cache handed back, and a Drive job's sign-in kept in signIn.
    CJobRun Collect(bool stop = false, CFolderCache* cache = nullptr);
    CJobRun Run(CJobRequest request, CFolderCache* cache = nullptr);
    CJobRun Run(const std::wstring& token, const std::wstring& folderId, const std::wstring& path,
                const std::wstring& remotePath, bool convert = true, CFolderCache* cache = nullptr);
    CJobRun Upload(const std::wstring& path, const std::wstring& remotePath, bool convert = false,
                   CFolderCache* cache = nullptr);
    // Whether a WM_APP_JOBDONE is waiting, or arrives within the time, for the window.
    bool JobDoneArrives(DWORD milliseconds);

    // Requests of the emulator's log as "METHOD path", in order, and how many contain the text.
    std::vector<std::string> Requests();
    size_t Count(const std::string& text);
    // Waits until the emulator has received a request that contains the text.
    void WaitForRequest(const std::string& text);
    // The requests that list a folder's documents (any folder, any page), and those that
    // download a copy's bytes, of the test's service.
    size_t Listings();
    size_t Downloads();

    // The test service's side of the test account, as another client stores it, and the
    // digest it keeps of a stored document's bytes (empty: no document of the title).
    std::wstring Folder(const wchar_t* title, const std::wstring& parentId = L"");
    void Document(const wchar_t* title, const std::wstring& folderId, const std::string& bytes, bool converted = false);
    std::string StoredDigest(const wchar_t* title);
    // Drive's side as the Drive tests plant and read it: a file of any type (a folder when of
    // the folder type), and the files of the name.
    std::string Add(const std::wstring& name, const std::string& parent, const std::wstring& type = FOLDER_TYPE,
                    const std::string& bytes = "");
    std::vector<CJson> Stored(const std::wstring& name);

    const CServiceCase* service = &DOCUMENTS_LIST_CASE;
    HWND window = nullptr;
    CUploadJob& job = GetUploadJob();
    // What a first job of a run obtains: the Documents List login's token, and Drive's
    // sign-in with an access token.
    std::wstring token;
    CDriveSignIn authorizedSignIn;
    // Drive's sign-in as the window keeps it from job to job: the refresh token alone at first.
    CDriveSignIn signIn;
    // The upload the last job with a cache left unfinished.
    CDrivePendingUpload pending;
};

// A file that goes up to Drive through a session: one byte more than one request takes.
inline constexpr size_t SESSION_FILE_SIZE = DRIVE_MULTIPART_LIMIT + 1;

// Drive's own tests.
class DriveJobTest : public UploadJobTest
{
  protected:
    DriveJobTest() { service = &DRIVE_CASE; }
};

std::string Narrow(const std::wstring& text);
// Lower-case hexadecimal MD5 of bytes, as Drive lists it.
std::string Md5Hex(const std::string& bytes);
// The test account's files of Drive's side, folders too, in creation order.
CJson DriveFiles(const CEmulator& emulator);
