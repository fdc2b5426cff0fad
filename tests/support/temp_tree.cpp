#include "tests/support/temp_tree.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace
{
std::atomic<int> treeCounter{0};

// Works from the inside out, since RemoveDirectoryW takes only an empty folder. Failures are
// ignored, so a folder that does not exist is simply passed over.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
            if ((entry.dwFileAttributes & link) == link)
            {
                RemoveDirectoryW(path.c_str()); // a link: removed, never followed out of the tree
            }
            else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                RemoveTree(path);
            }
            else
            {
                // DeleteFileW refuses a read-only file, which would then keep its folder from
                // being removed.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}
} // namespace

CTempTree::CTempTree()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root = std::wstring(temp) + L"paperlift-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++treeCounter);
    RemoveTree(root);
    if (!CreateDirectoryW(root.c_str(), nullptr))
        throw std::runtime_error("cannot create a temporary folder");
}

CTempTree::~CTempTree()
{
    RemoveTree(root);
}

std::wstring CTempTree::MakeFolder(const std::wstring& relative)
{
    std::wstring path = root;
    size_t start = 0;
    // For a\b this creates root\a, then root\a\b. CreateDirectoryW fails on a level that exists
    // already, and the loop just goes on.
    while (start <= relative.size())
    {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos)
            end = relative.size();
        path += L"\\" + relative.substr(start, end - start);
        CreateDirectoryW(path.c_str(), nullptr);
        start = end + 1;
    }
    return path;
}

std::wstring CTempTree::Write(const std::wstring& relative, const std::string& bytes)
{
    size_t slash = relative.rfind(L'\\');
    if (slash != std::wstring::npos)
        MakeFolder(relative.substr(0, slash));
    std::wstring path = Path(relative);
    WriteBytes(path, bytes);
    return path;
}

std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    CreateDirectoryW(path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot write a test file");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string TestBytes(size_t length, unsigned seed)
{
    std::string bytes(length, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after few steps, so the byte is taken from bits
        // 16 to 23.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}
