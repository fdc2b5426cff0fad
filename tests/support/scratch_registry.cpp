#include "tests/support/scratch_registry.h"

#include <atomic>
#include <stdexcept>

namespace
{
std::atomic<int> scratchCounter{0};
}

CScratchRegistry::CScratchRegistry()
{
    path = L"Software\\Paperlift Tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++scratchCounter);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &root, nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, root) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the scratch registry key");
}

CScratchRegistry::~CScratchRegistry()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}
