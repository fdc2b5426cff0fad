/*
 * Runs SplitHostPort over a table of accepted and refused texts: a port lies between 1 and 65535,
 * and 443 stands in when none is written.
 */
#include "util/host_port.h"

#include <gtest/gtest.h>

TEST(SplitHostPort, AcceptsANameWithAnOptionalPort)
{
    // Refused rows leave out name and port, which are read for valid rows only.
    struct Case
    {
        const wchar_t* value;
        bool valid;
        const wchar_t* name;
        unsigned short port;
    } cases[] = {
        {L"docs.google.com", true, L"docs.google.com", 443},
        {L"localhost:8443", true, L"localhost", 8443},
        {L"a:1", true, L"a", 1},
        {L"a:65535", true, L"a", 65535},
        {L"a:65536", false},
        {L"a:0", false},
        {L"a:", false},
        {L":8443", false},
        {L"", false},
        {L"a:12x", false},
        {L"a b", false},
        {L"[::1]:443", false},
        {L"host/path", false},
        {L"a:443:1", false},
    };
    for (const Case& c : cases)
    {
        // Preset to values no row expects, so a missing write is noticed, and so is a name changed
        // by a refusal.
        std::wstring name = L"unchanged";
        unsigned short port = 7;
        EXPECT_EQ(SplitHostPort(c.value, name, port), c.valid) << c.value;
        if (c.valid)
        {
            EXPECT_EQ(name, c.name) << c.value;
            EXPECT_EQ(port, c.port) << c.value;
        }
        else
        {
            EXPECT_EQ(name, L"unchanged") << c.value;
        }
    }
}
