// Faults of the service, the network and the local files against the real window and job:
// each case states the outcome in the list, the balloon and the service's stored state.
#pragma once

#include "tests/shell/window_fixture.h"

#include <string>

class FaultTest : public MainWindowTest
{
protected:
    void SetUp() override;

    // Drops the files into an empty list and waits for the run to end.
    void Run(const std::vector<std::wstring>& paths);
    // The status text of the row showing this file name.
    std::wstring StatusOf(const std::wstring& fileName);
    // Every row reported uploaded or matched has a stored document of its title with exactly
    // the local file's bytes.
    void ExpectReportedSuccessesAreStored();
};

std::string ReadLocalFile(const std::wstring& path);
