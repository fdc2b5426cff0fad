// Tests that talk to the emulator as the program does: a private HKEY_CURRENT_USER whose
// "AccountHost" and "DocsHost" name the emulator, a fresh emulator state, and a job record.
#pragma once

#include "protocol/documents_list/service_request.h"
#include "tests/support/emulator_control.h"
#include "tests/support/scratch_registry.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>

// A job for the Documents List requests alone, as the protocol tests send them: the job
// record and the context that names the service's endpoints in one.
struct CDocumentsJob : CServiceJob
{
    explicit CDocumentsJob(const CServiceEndpoints& endpoints) : docs{*this, endpoints} {}
    operator CDocumentsContext&() { return docs; }

    CDocumentsContext docs;
};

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
