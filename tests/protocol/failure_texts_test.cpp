#include "protocol/documents_list/failures.h"

#include <gtest/gtest.h>

// Codes without a text of their own fall back to the number, as "HTTP 404" or "WinInet error
// 12045". The last case shows that the number is printed as signed: 0xFFFFFFFF reads -1.
TEST(FailureTexts, HttpStatusAndTransportCodes)
{
    EXPECT_EQ(HttpStatusText(401), L"Access denied");
    EXPECT_EQ(HttpStatusText(403), L"Forbidden");
    EXPECT_EQ(HttpStatusText(415), L"Unsupported media type");
    EXPECT_EQ(HttpStatusText(404), L"HTTP 404");
    EXPECT_EQ(HttpStatusText(500), L"HTTP 500");

    EXPECT_EQ(TransportErrorText(12002), L"The request has timed out");
    EXPECT_EQ(TransportErrorText(12007), L"The server name could not be resolved");
    EXPECT_EQ(TransportErrorText(12029), L"The attempt to connect to the server failed");
    EXPECT_EQ(TransportErrorText(12030), L"The connection with the server has been terminated");
    EXPECT_EQ(TransportErrorText(12031), L"The connection with the server has been reset");
    EXPECT_EQ(TransportErrorText(12152), L"Invalid server response");
    EXPECT_EQ(TransportErrorText(12157), L"Internal error loading the SSL libraries");
    EXPECT_EQ(TransportErrorText(12045), L"WinInet error 12045");
    EXPECT_EQ(TransportErrorText(0xFFFFFFFF), L"WinInet error -1");
}

TEST(FailureTexts, RequestFailureKinds)
{
    CHttpSession session;
    struct Case
    {
        int kind;
        DWORD error;
        int code;
        const wchar_t* message;
    } cases[] = {
        {REQ_STOPPED, 12029, JOB_STOPPED, L"unchanged"},
        // No name, no connection, no answer in time: the run waits for the service.
        {REQ_NETWORK_ERROR, 12029, JOB_WAIT, L"The attempt to connect to the server failed"},
        {REQ_NETWORK_ERROR, 12007, JOB_WAIT, L"The server name could not be resolved"},
        {REQ_NETWORK_ERROR, 12002, JOB_WAIT, L"The request has timed out"},
        // A connection cut or reset: the file is tried again.
        {REQ_NETWORK_ERROR, 12030, JOB_ERROR, L"The connection with the server has been terminated"},
        {REQ_NETWORK_ERROR, 12031, JOB_ERROR, L"The connection with the server has been reset"},
        {REQ_BODY_READ_ERROR, 12029, JOB_ERROR, L"Internal error reading request stream"},
        {REQ_REPLY_WRITE_ERROR, 12029, JOB_ERROR, L"Internal error writing request result stream"},
    };
    for (const Case& c : cases)
    {
        session.lastError = c.error;
        CJobResult result;
        result.code = JOB_FATAL;
        result.message = L"unchanged";
        RequestFailureToResult(c.kind, result, session);
        EXPECT_EQ(result.code, c.code) << c.kind;
        EXPECT_EQ(result.message, c.message) << c.kind;
    }
}

// Only the first error counts, and its root must be an errors element, with or without a
// namespace. The code becomes the message and the internal reason the detail. Any other body,
// whether HTML, plain text or empty, falls back to the HTTP status.
TEST(FailureTexts, ServiceErrorReply)
{
    const std::string full = "<errors xmlns='http://schemas.google.com/g/2005'><error><domain>GData</domain>"
                             "<code>InvalidEntryException</code><internalReason>Title too long</internalReason>"
                             "</error><error><code>Second</code></error></errors>";
    const std::string noReason = "<errors><error><code>ServiceForbidden</code></error></errors>";
    struct Case
    {
        std::string reply;
        const wchar_t* message;
        const wchar_t* detail;
    } cases[] = {
        {full, L"InvalidEntryException", L"Title too long"},
        {noReason, L"ServiceForbidden", L""},
        {"<errors><other/></errors>", L"HTTP 500", L""},
        {"<feed><error><code>x</code></error></feed>", L"HTTP 500", L""},
        {"<html><body>Server Error</body></html>", L"HTTP 500", L""},
        {"Internal Server Error", L"HTTP 500", L""},
        {"", L"HTTP 500", L""},
    };
    for (const Case& c : cases)
    {
        CJobResult result;
        DescribeFailedReply(c.reply, 500, result);
        EXPECT_EQ(result.message, c.message) << c.reply;
        EXPECT_EQ(result.detail, c.detail) << c.reply;
    }
}
