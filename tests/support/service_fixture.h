// Tests that talk to the emulator as the program does: a private HKEY_CURRENT_USER whose
// "AccountHost" and "DocsHost" name the emulator, a fresh emulator state, and a job record.
#pragma once

#include "protocol/service_job.h"
#include "tests/support/emulator_control.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>

// Writes both host settings and reloads the endpoint record.
void PointServiceAt(const std::wstring& accountHost, const std::wstring& docsHost);

class ServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        emulator.Reset();
        PointServiceAt(emulator.Host(), emulator.Host());
    }

    // A token of the test account, as the login gets it.
    std::wstring LoginToken();
    // The emulator's stored document of the account titled so, or null JSON.
    CJson StoredDocument(const std::wstring& title);

    CScratchRegistry registry;
    CEmulator emulator;
    CTempTree files;
};
