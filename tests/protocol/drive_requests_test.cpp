/*
 * Checks the text that Drive requests are built from and the reading of the replies, by handing
 * literal values to the builders and parsers. The builders are compared with whole strings, so a
 * change in parameter order, escaping or JSON key order fails here. The parsers are given
 * complete, partial and malformed replies, which fixes what the outputs hold when a member is
 * absent. The error cases tie the two steps of failure handling together: the reason read from a
 * body, with the HTTP status, decides the class, and the same reply must give the matching job
 * result.
 */
#include "protocol/drive/authorization.h"
#include "protocol/drive/drive_errors.h"
#include "protocol/drive/drive_files.h"
#include "protocol/drive/multipart_upload.h"
#include "protocol/drive/resumable_upload.h"

#include <gtest/gtest.h>

// The address carries the challenge and the state but not the verifier, which goes out later, in
// the code exchange. The redirect address is percent-encoded as a whole, so its colon and slashes
// cannot be taken for parts of the outer address.
TEST(DriveSignIn, ConsentAddressAndTokenForms)
{
    CDriveEndpoints endpoints;
    // The port is part of the host text and reaches the address unescaped, which lets a local
    // server stand in for the real host.
    endpoints.signInHost = L"localhost:8443";
    CSignInSecrets secrets{"verifier-1", "challenge-1", "state-1"};
    EXPECT_EQ(SignInUrl(endpoints, L"123-abc.apps.example.com", L"http://127.0.0.1:50123/", secrets),
              L"https://localhost:8443/o/oauth2/v2/auth?response_type=code&client_id=123-abc.apps.example.com"
              L"&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2F&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive"
              L"&state=state-1&code_challenge=challenge-1&code_challenge_method=S256");
    EXPECT_EQ(CDriveEndpoints().signInHost, L"accounts.google.com");

    // The secrets hold characters with a meaning in a form body. An unescaped "+" would be read
    // back as a space, so it must leave as %2B, and "/" as %2F.
    CDriveCredentials credentials{L"cid", L"s/ecret", L"1//refresh+token"};
    // A space becomes %20 and not "+". The tilde is escaped too: "v~._-" leaves as "v%7E._-",
    // which decodes to the same verifier.
    EXPECT_EQ(CodeExchangeBody(credentials, L"4/0Ab c", "v~._-", L"http://127.0.0.1:50123/"),
              "grant_type=authorization_code&code=4%2F0Ab%20c&code_verifier=v%7E._-&client_id=cid"
              "&client_secret=s%2Fecret&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2F");
    EXPECT_EQ(RefreshBody(credentials),
              "grant_type=refresh_token&refresh_token=1%2F%2Frefresh%2Btoken&client_id=cid&client_secret=s%2Fecret");
}

// The lifetime is accepted as a number (3599) or as a string ("3600"), and -1 stands for a reply
// that names none. A missing refresh token gives an empty text and is no failure, but a reply
// without an access token is.
TEST(DriveSignIn, TokenReplies)
{
    struct Case
    {
        const char* body;
        bool parsed;
        const wchar_t* access;
        long long expiresIn;
        const wchar_t* refresh;
    } cases[] = {
        {R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r","scope":"x","token_type":"Bearer"})",
         true, L"ya29.a", 3599, L"1//r"},
        {R"({"access_token":"ya29.b","expires_in":"3600","token_type":"Bearer"})", true, L"ya29.b", 3600, L""},
        {R"({"access_token":"ya29.c"})", true, L"ya29.c", -1, L""},
        {R"({"error":"invalid_grant"})", false, L"", -1, L""},
        {"access_token=x", false, L"", -1, L""},
    };
    for (const Case& c : cases)
    {
        std::wstring access, refresh;
        // Starts at 0, a value no row expects, so the -1 rows prove that the parser sets the
        // lifetime even when it fails.
        long long expiresIn = 0;
        EXPECT_EQ(ParseTokenReply(c.body, access, expiresIn, refresh), c.parsed) << c.body;
        EXPECT_EQ(access, c.access) << c.body;
        EXPECT_EQ(expiresIn, c.expiresIn) << c.body;
        EXPECT_EQ(refresh, c.refresh) << c.body;
    }
}

// Inside a filter's single quotes a backslash goes before each single quote and each backslash;
// double quotes and accented letters pass unchanged. Without it the quote in "quinn's" would end
// the value early.
TEST(DriveFilter, ValuesEscapedAndListingPaths)
{
    struct Case
    {
        const wchar_t* value;
        const wchar_t* quoted;
    } cases[] = {
        {L"plain", L"'plain'"}, {L"quinn's paper\\essay", L"'quinn\\'s paper\\\\essay'"},         {L"''", L"'\\'\\''"},
        {L"", L"''"},           {L"R\u00e9sum\u00e9 \"final\"", L"'R\u00e9sum\u00e9 \"final\"'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteFilterValue(c.value), c.quoted);

    // The folders' listing takes in the shortcuts, which may stand for a folder.
    EXPECT_EQ(FoldersInFilter(L"root"), L"'root' in parents and (mimeType = 'application/vnd.google-apps.folder' or "
                                        L"mimeType = 'application/vnd.google-apps.shortcut') and trashed = false");
    // Shortcuts pass this filter as well, since it shuts out the folder type alone.
    EXPECT_EQ(FilesInFilter(L"a'b"),
              L"'a\\'b' in parents and mimeType != 'application/vnd.google-apps.folder' and trashed = false");
    // In the order of creation, with the tags and the shortcuts' targets.
    EXPECT_EQ(FileListPath(L"'x' in parents", L""),
              L"drive/v3/files?q=%27x%27%20in%20parents&fields=nextPageToken%2Cfiles%28id%2Cname%2CmimeType%2Csize"
              L"%2Cmd5Checksum%2Ctrashed%2CappProperties%2CshortcutDetails%28targetId%2CtargetMimeType%29"
              L"%2CwebViewLink%29"
              L"&pageSize=1000&orderBy=createdTime&spaces=drive");
    // The upload number comes first and the parent second in the call, but the parent leads in the
    // filter. Both are quoted values, so the quote in "P'1" is escaped here too.
    EXPECT_EQ(TaggedFilter(L"U1", L"P'1"), L"'P\\'1' in parents and appProperties has { key='paperliftUpload' and "
                                           L"value='U1' } and trashed = false");
    // Cuts off the first page's path and compares the remainder, so a later page differs by its
    // token alone. The token is escaped: "tok=1/2" becomes "tok%3D1%2F2".
    EXPECT_EQ(FileListPath(L"q", L"tok=1/2").substr(FileListPath(L"q", L"").size()), L"&pageToken=tok%3D1%2F2");
}

TEST(DriveFiles, ListingPagesAndAbout)
{
    std::vector<CDriveFile> files;
    std::wstring next;
    // Sizes arrive as JSON strings, as does the tag's size. The last entry has no id and is
    // dropped without failing the page, which is why three of the four entries remain.
    ASSERT_TRUE(ParseFileList(R"({"nextPageToken":"p2","files":[
        {"id":"f1","name":"R\u00e9sum\u00e9.doc","mimeType":"application/msword","size":"5497558138880",
         "md5Checksum":"d41d8cd98f00b204e9800998ecf8427e","webViewLink":"https://drive.example/file/d/f1/view"},
        {"id":"d1","name":"Notes","mimeType":"application/vnd.google-apps.document",
         "appProperties":{"paperliftSize":"12","paperliftMd5":"AB12","paperliftUpload":"U1","other":"x"}},
        {"id":"s1","name":"Work","mimeType":"application/vnd.google-apps.shortcut","trashed":true,
         "shortcutDetails":{"targetId":"f9","targetMimeType":"application/vnd.google-apps.folder"}},
        {"name":"no id"}]})",
                              files, next));
    EXPECT_EQ(next, L"p2");
    ASSERT_EQ(files.size(), 3u);
    // Without appProperties the tag's size is -1, which keeps an untagged file apart from a tagged
    // file of 0 bytes.
    EXPECT_EQ(files[0].tag.size, -1);
    EXPECT_FALSE(files[0].trashed);
    // The tag is read from its three known properties; the unrelated "other" does not disturb it.
    EXPECT_EQ(files[1].tag.size, 12);
    EXPECT_EQ(files[1].tag.md5, L"AB12");
    EXPECT_EQ(files[1].tag.uploadId, L"U1");
    EXPECT_TRUE(files[2].trashed);
    EXPECT_EQ(files[2].shortcutTargetId, L"f9");
    EXPECT_EQ(files[2].shortcutTargetType, L"application/vnd.google-apps.folder");
    EXPECT_EQ(files[0].name, L"R\u00e9sum\u00e9.doc");
    // Above the 32-bit range, so the text must be converted to a 64-bit number.
    EXPECT_EQ(files[0].size, 5497558138880LL);
    EXPECT_EQ(files[0].md5Checksum, L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(files[0].webViewLink, L"https://drive.example/file/d/f1/view");
    EXPECT_EQ(files[1].webViewLink, L"");
    // A Google document comes without size and MD5 in this page: -1 and an empty text mark them as
    // unknown.
    EXPECT_EQ(files[1].size, -1);
    EXPECT_EQ(files[1].md5Checksum, L"");
    // The last page, and an empty one that leaves the list out.
    ASSERT_TRUE(ParseFileList(R"({"files":[]})", files, next));
    // The token of the page before must be cleared, or a loop over the pages would not end.
    EXPECT_EQ(next, L"");
    ASSERT_TRUE(ParseFileList(R"({"incompleteSearch":false})", files, next));
    // Still the three files of the first page: parsing adds to the vector and does not empty it,
    // so one vector can collect a whole listing.
    EXPECT_EQ(files.size(), 3u);
    // An absent list counts as an empty page, but a list of the wrong type is a failure, as is a
    // body that is not JSON.
    EXPECT_FALSE(ParseFileList(R"({"files":{}})", files, next));
    EXPECT_FALSE(ParseFileList("<html>", files, next));

    CDriveAbout about;
    ASSERT_TRUE(ParseAbout(R"({"user":{"emailAddress":"tester@example.com"},
        "importFormats":{"application/msword":["application/vnd.google-apps.document"],"text/plain":[]},
        "maxImportSizes":{"application/vnd.google-apps.document":"10485760","application/vnd.google-apps.spreadsheet":104857600}})",
                           about));
    EXPECT_EQ(about.emailAddress, L"tester@example.com");
    EXPECT_EQ(about.importFormats[L"application/msword"],
              std::vector<std::wstring>{L"application/vnd.google-apps.document"});
    EXPECT_TRUE(about.importFormats[L"text/plain"].empty());
    // The two limits are written differently in the reply, one as a string and one as a number,
    // and both must be read.
    EXPECT_EQ(about.maxImportSizes[L"application/vnd.google-apps.document"], 10485760);
    EXPECT_EQ(about.maxImportSizes[L"application/vnd.google-apps.spreadsheet"], 104857600);
    // Well-formed JSON is not enough: without the account's data the reply is refused.
    EXPECT_FALSE(ParseAbout(R"({"kind":"drive#about"})", about));
}

TEST(DriveErrors, ReasonsClassesAndResults)
{
    // Builds the service's nested error body. The message stands both at the top and in the list
    // entry, while the reason stands in the entry alone.
    auto apiError = [](int code, const char* reason, const char* message) {
        return std::string(R"({"error":{"code":)") + std::to_string(code) + R"(,"message":")" + message +
               R"(","errors":[{"domain":"usageLimits","reason":")" + reason + R"(","message":")" + message + R"("}]}})";
    };
    // The status does not settle the class: 403 stands here for a repeat, for the end of the run
    // and for a retry of the file, depending on the reason. Likewise 401 means a refused client
    // with "invalid_client" but a token to renew with "authError".
    struct Case
    {
        DWORD status;
        std::string body;
        int kind;
        // Not fixed by the class: a repeatable failure ends as JOB_WAIT for 403 and 429, but as
        // JOB_ERROR for the 5xx statuses.
        int code;
        // The reason where the body gives one, otherwise "HTTP" and the status. The account
        // failures replace it by an instruction to the user, and the HTML 403 yields its own word
        // "Forbidden".
        const wchar_t* message;
        const wchar_t* detail;
    } cases[] = {
        // A rate limit reaches the result once the request's repeats are used up: the run waits.
        {403, apiError(403, "userRateLimitExceeded", "User rate limit exceeded."), FAILURE_REPEAT_REQUEST, JOB_WAIT,
         L"userRateLimitExceeded", L"User rate limit exceeded."},
        {403, apiError(403, "rateLimitExceeded", "Rate limit exceeded."), FAILURE_REPEAT_REQUEST, JOB_WAIT,
         L"rateLimitExceeded", L"Rate limit exceeded."},
        {429, "", FAILURE_REPEAT_REQUEST, JOB_WAIT, L"HTTP 429", L""},
        {500, apiError(500, "backendError", "Backend Error"), FAILURE_REPEAT_REQUEST, JOB_ERROR, L"backendError",
         L"Backend Error"},
        {502, "<html>", FAILURE_REPEAT_REQUEST, JOB_ERROR, L"HTTP 502", L""},
        {503, "", FAILURE_REPEAT_REQUEST, JOB_ERROR, L"HTTP 503", L""},
        {504, "", FAILURE_REPEAT_REQUEST, JOB_ERROR, L"HTTP 504", L""},
        {403, apiError(403, "storageQuotaExceeded", "The user's Drive storage quota has been exceeded."),
         FAILURE_END_RUN, JOB_FATAL, L"storageQuotaExceeded", L"The user's Drive storage quota has been exceeded."},
        {403, apiError(403, "uploadLimitExceeded", "Daily upload limit exceeded."), FAILURE_END_RUN, JOB_FATAL,
         L"uploadLimitExceeded", L"Daily upload limit exceeded."},
        {403, apiError(403, "dailyLimitExceeded", "Daily Limit Exceeded"), FAILURE_END_RUN, JOB_FATAL,
         L"dailyLimitExceeded", L"Daily Limit Exceeded"},
        {401, R"({"error":"invalid_client","error_description":"Unauthorized"})", FAILURE_ACCOUNT, JOB_FATAL,
         L"The service refused the client ID or secret. Enter your desktop client's current ones in Settings (sign "
         L"out first if you are signed in)",
         L""},
        {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", FAILURE_ACCOUNT,
         JOB_FATAL, L"Sign in again in Settings", L""},
        {401, apiError(401, "authError", "Invalid Credentials"), FAILURE_RENEW_TOKEN, JOB_ERROR, L"authError",
         L"Invalid Credentials"},
        {403, apiError(403, "insufficientFilePermissions", "No write access."), FAILURE_RETRY_FILE, JOB_ERROR,
         L"insufficientFilePermissions", L"No write access."},
        {404, apiError(404, "notFound", "File not found: x."), FAILURE_RETRY_FILE, JOB_ERROR, L"notFound",
         L"File not found: x."},
        {403, "<html>Forbidden</html>", FAILURE_RETRY_FILE, JOB_ERROR, L"Forbidden", L""},
        {400, R"({"error":{"code":400,"message":"Bad query"}})", FAILURE_RETRY_FILE, JOB_ERROR, L"HTTP 400",
         L"Bad query"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        CDriveError error;
        ParseDriveError(c.body, error);
        // The class is taken from the parsed reason, whereas the result below is made from the raw
        // body, so both routes must read a body alike.
        EXPECT_EQ(ClassifyDriveReply(c.status, error.reason), c.kind);
        CJobResult result;
        DriveFailureToResult(c.status, c.body, result);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.detail, c.detail);
    }
}

TEST(ResumableUpload, RangesAndMetadata)
{
    // The range names its last byte, not the one after it: 0 + 8388608 - 1 = 8388607.
    EXPECT_EQ(ContentRangeValue(0, 8388608, 20000000), L"bytes 0-8388607/20000000");
    EXPECT_EQ(ContentRangeValue(5368709120LL, 5, 5368709125LL), L"bytes 5368709120-5368709124/5368709125");
    EXPECT_EQ(ContentRangeValue(0, 0, 0), L"bytes */0");
    EXPECT_EQ(ContentRangeValue(0, 0, 5497558138880LL), L"bytes */5497558138880");

    // The header names the last stored byte, so the count is one more: "bytes=0-0" means 1 byte. A
    // missing header means that nothing is stored, which is a valid answer, while a header that is
    // present but empty is malformed. A range that does not start at 0 is refused, as it leaves a
    // gap.
    struct Case
    {
        bool present;
        const wchar_t* range;
        bool parsed;
        long long stored;
    } cases[] = {
        {false, L"", true, 0},
        {true, L"bytes=0-0", true, 1},
        {true, L"bytes=0-8388607", true, 8388608},
        {true, L"bytes=0-5497558138879", true, 5497558138880LL},
        {true, L"bytes=1-5", false, 0},
        {true, L"bytes=0-", false, 0},
        {true, L"bytes=0-12x", false, 0},
        {true, L"bytes=0--1", false, 0},
        {true, L"", false, 0},
    };
    for (const Case& c : cases)
    {
        // No row expects -7, so the row without a header proves that 0 was really written. After a
        // failed parse the value is not looked at.
        long long stored = -7;
        EXPECT_EQ(ParseStoredRange(c.present, c.range, stored), c.parsed) << c.range;
        if (c.parsed)
        {
            EXPECT_EQ(stored, c.stored) << c.range;
        }
    }

    // Every upload is tagged with the local size and MD5 and its number.
    CUploadMetadata metadata{L"R\u00e9sum\u00e9 \"1\".doc",
                             L"P1",
                             L"application/msword",
                             L"",
                             10,
                             {10, L"0123456789abcdef0123456789abcdef", L"U-1_"}};
    const std::string tag = "\"appProperties\":{\"paperliftMd5\":\"0123456789abcdef0123456789abcdef\","
                            "\"paperliftSize\":\"10\",\"paperliftUpload\":\"U-1_\"}";
    // With no target type there is no mimeType key, and the content type application/msword does
    // not appear in the body at all. The name is UTF-8 with its quotes escaped for JSON.
    EXPECT_EQ(UploadMetadataBody(metadata),
              "{" + tag + ",\"name\":\"R\xC3\xA9sum\xC3\xA9 \\\"1\\\".doc\",\"parents\":[\"P1\"]}");
    metadata.targetType = L"application/vnd.google-apps.document";
    EXPECT_EQ(UploadMetadataBody(metadata), "{" + tag +
                                                ",\"mimeType\":\"application/vnd.google-apps.document\",\"name\":"
                                                "\"R\xC3\xA9sum\xC3\xA9 \\\"1\\\".doc\",\"parents\":[\"P1\"]}");
    // New content for a file carries the tag alone: the file keeps its name, folder and type.
    metadata.fileId = L"F1";
    // The target type is still set from the step above, so this also shows that the file id takes
    // precedence over it.
    EXPECT_EQ(UploadMetadataBody(metadata), "{" + tag + "}");
}

// The length 11 is spelled out because the bytes hold a zero, at which a plain C string would end
// after four.
TEST(MultipartUpload, TheMetadataThenTheBytesBetweenBoundaryLines)
{
    // Bytes that look like a body's own lines stay as they are: only the boundary ends a part.
    const std::string bytes("--\r\n\0line\r\n", 11);
    // The line break before a boundary belongs to the boundary, so the one after the bytes is
    // added even though the bytes end with a line break themselves. The last boundary is closed by
    // two more hyphens.
    EXPECT_EQ(MultipartBody("{\"name\":\"a\"}", L"application/pdf", bytes, "b0"),
              "--b0\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"name\":\"a\"}\r\n"
              "--b0\r\nContent-Type: application/pdf\r\n\r\n" +
                  bytes + "\r\n--b0--\r\n");
}
