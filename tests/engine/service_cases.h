// The two services as the tests of what a job does the same way on both see them: how the
// emulator holds the test account's folders and documents, which account a job starts with,
// and how the service's requests read in the emulator's log ("METHOD path"). Such a test is
// a TEST_P of a suite of CEachService, so it runs once for each.
#pragma once

#include "tests/engine/job_fixture.h"

#include <gtest/gtest.h>

#include <string>

// A request the emulator delays, holding a job in one of its stages.
struct CStall
{
    int stage;
    const char* request; // text of the request in the log once the job waits for it
    bool withToken;      // false: the job authorizes first
    CJson fault;
};

struct CServiceCase
{
    const char* name;
    // A folder of the test account (parent empty: the top level) and a document of the
    // bytes in a folder, as another client stores them; a converted document is of one of
    // the service's own types, whose bytes are never compared.
    std::wstring (*folder)(const CEmulator& emulator, const wchar_t* title, const std::wstring& parentId);
    void (*document)(const CEmulator& emulator, const wchar_t* title, const std::wstring& folderId,
                     const std::string& bytes, bool converted);
    CServiceAccount (UploadJobTest::*account)(bool withToken) const;
    // The digest the service keeps of a stored document's bytes (empty: no document of
    // that title), the same digest of bytes, and the documents the account holds.
    std::string (*storedDigest)(const CEmulator& emulator, const wchar_t* title);
    std::string (*digest)(const std::string& bytes);
    size_t (*documents)(const CEmulator& emulator);

    // A folder's listing: exactly its first page, and what every page's request begins
    // with and contains.
    std::string (*listingOf)(const std::wstring& folderId);
    const char* listingStart;
    const char* listingPart;
    // Exactly the request that starts an unconverted upload into the folder, and the
    // requests of an upload of a few bytes.
    std::string (*uploadInto)(const std::wstring& folderId);
    size_t uploadRequests;
    // Text of a request that downloads a copy's bytes, and the downloads of one comparison.
    const char* download;
    int downloadsPerComparison;
    // A fault that fails the upload of a job in a way the run retries.
    CJson failedUpload;
    CStall stalls[4];
};

extern const CServiceCase DOCUMENTS_LIST_CASE;
extern const CServiceCase DRIVE_CASE;
// For INSTANTIATE_TEST_SUITE_P(EachService, SUITE, testing::ValuesIn(SERVICE_CASES), ServiceName)
// of a suite of CEachService.
extern const CServiceCase* const SERVICE_CASES[2];
std::string ServiceName(const testing::TestParamInfo<const CServiceCase*>& info);

// The fixture once for each service of the table.
template <typename Fixture>
class CEachService : public Fixture, public testing::WithParamInterface<const CServiceCase*>
{
protected:
    CEachService() { this->service = CEachService::GetParam(); }
};
