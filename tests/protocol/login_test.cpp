#include "protocol/documents_list/login.h"
#include "tests/support/service_fixture.h"

namespace
{
class LoginTest : public ServiceTest
{
protected:
    CDocumentsJob job{endpoints};
    std::wstring token;
};
} // namespace

TEST_F(LoginTest, SendsTheFormAndKeepsTheToken)
{
    ASSERT_TRUE(Login(job, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, token));
    EXPECT_EQ(token.size(), 64u);
    // The code reads JOB_ERROR even after a success, so a caller must go by the return value and
    // look at the result only after a failure.
    EXPECT_EQ(job.result.code, JOB_ERROR);

    CJson log = emulator.Log();
    ASSERT_EQ(log.Size(), 1u);
    const CJson& request = log[0];
    EXPECT_EQ(request["method"].AsString(), "POST");
    EXPECT_EQ(request["path"].AsString(), "/accounts/ClientLogin");
    // The log keeps the length and hash of a body, not its text, so the expected body is built
    // again and compared through both.
    std::string body = BuildLoginBody(EMULATOR_ACCOUNT, EMULATOR_PASSWORD);
    EXPECT_EQ(request["bodyLength"].AsInt(), static_cast<long long>(body.size()));
    EXPECT_EQ(request["bodySha256"].AsString(), Sha256Hex(body));
    const CJson& headers = request["headers"];
    EXPECT_EQ(headers["Content-Type"].AsString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(headers["Content-Length"].AsString(), std::to_string(body.size()));
    EXPECT_EQ(headers["User-Agent"].AsString(), "Paperlift by Ardvel Quenmoor 1.0");
    EXPECT_FALSE(headers.Has("Authorization"));
    EXPECT_FALSE(headers.Has("GData-Version"));
}

TEST_F(LoginTest, RefusalsAreFatalAndServerErrorsPass)
{
    ASSERT_FALSE(Login(job, EMULATOR_ACCOUNT, L"wrong", token));
    EXPECT_EQ(job.result.code, JOB_FATAL);
    EXPECT_EQ(job.result.detail, L"BadAuthentication");
    EXPECT_EQ(job.result.message, L"");
    EXPECT_TRUE(token.empty());

    // A server error passes unless the service's refusal comes with it.
    struct Case
    {
        int status;
        const wchar_t* message;
        int code;
    } cases[] = {{403, L"Forbidden", JOB_FATAL},
                 {500, L"HTTP 500", JOB_ERROR},
                 {503, L"HTTP 503", JOB_ERROR},
                 {200, L"Error parsing server reply", JOB_FATAL}};
    for (const Case& c : cases)
    {
        emulator.AddFault(CJson::Object{{"path", "ClientLogin"}, {"status", c.status}, {"errorsDocument", false}});
        CDocumentsJob refused{endpoints};
        EXPECT_FALSE(Login(refused, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, token)) << c.status;
        EXPECT_EQ(refused.result.code, c.code) << c.status;
        EXPECT_EQ(refused.result.message, c.message) << c.status;
        EXPECT_EQ(refused.result.detail, L"") << c.status;
    }
}

TEST_F(LoginTest, AnUnreachableAccountHostIsWaitedFor)
{
    job.docs.endpoints.accountHost = L"no-such-host.invalid";
    ASSERT_FALSE(Login(job, EMULATOR_ACCOUNT, EMULATOR_PASSWORD, token));
    EXPECT_EQ(job.result.code, JOB_WAIT);
    EXPECT_EQ(job.result.message, L"The server name could not be resolved");
}
