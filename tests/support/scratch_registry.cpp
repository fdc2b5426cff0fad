/*
 * Points HKEY_CURRENT_USER, for the whole process, at a fresh key named by process id and counter,
 * and undoes it on destruction. Key creation and the certificate copy come before the override,
 * and deletion after it is lifted, because those steps need the real hive. Keep one object alive
 * at a time, since destroying it lifts the override.
 */
#include "tests/support/scratch_registry.h"

#include <atomic>
#include <stdexcept>

namespace
{
std::atomic<int> scratchCounter{0};
constexpr wchar_t CERTIFICATES_KEY[] = L"Software\\Microsoft\\SystemCertificates";
} // namespace

CScratchRegistry::CScratchRegistry()
{
    path = L"Software\\Paperlift Tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++scratchCounter);
    // Clears what an earlier process with the same id may have left.
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &root, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the scratch registry key");
    // The user's certificate stores live under HKEY_CURRENT_USER too: the test CA trusted
    // there must stay trusted.
    HKEY certificates = nullptr;
    if (RegCreateKeyExW(root, CERTIFICATES_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &certificates, nullptr) == ERROR_SUCCESS)
    {
        RegCopyTreeW(HKEY_CURRENT_USER, CERTIFICATES_KEY, certificates);
        RegCloseKey(certificates);
    }
    if (RegOverridePredefKey(HKEY_CURRENT_USER, root) != ERROR_SUCCESS)
        throw std::runtime_error("cannot override HKEY_CURRENT_USER");
}

CScratchRegistry::~CScratchRegistry()
{
    // Must come first: path would otherwise be looked up inside the scratch key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root);
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}
