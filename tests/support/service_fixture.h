// Tests that talk to the emulator as the program does: a private HKEY_CURRENT_USER whose
// "AccountHost" and "DocsHost" name the emulator, a fresh emulator state, and a job record.
#pragma once

#include "protocol/request/service_job.h"
#include "tests/support/emulator_control.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>

// Writes both host settings, where the program's start-up reads them.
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
    // The emulator as every job of the test reaches the service.
    CServiceEndpoints endpoints = ServiceEndpointsFor(emulator.Host(), emulator.Host());
    CTempTree files;
};
