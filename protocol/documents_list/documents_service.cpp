#include "protocol/documents_list/documents_service.h"

#include "service_constants.h"

#include <cwchar>

namespace
{
constexpr size_t SCHEME_LENGTH = 8; // "https://"
constexpr wchar_t DOCUMENTS_PATH[] = L"feeds/default/private/full";
constexpr wchar_t FOLDER_SEGMENT[] = L"/folder%3A";
constexpr wchar_t CONTENTS_SEGMENT[] = L"/contents";
} // namespace

std::wstring FolderContentsPath(const std::wstring& folderId)
{
    return std::wstring(L"/") + DOCUMENTS_PATH + FOLDER_SEGMENT + (folderId.empty() ? L"root" : folderId) +
           CONTENTS_SEGMENT;
}

std::wstring FolderPostPath(const std::wstring& folderId)
{
    std::wstring path = DOCUMENTS_PATH;
    if (!folderId.empty())
        path += FOLDER_SEGMENT + folderId + CONTENTS_SEGMENT;
    return path;
}

size_t FolderIdPrefixLength(const std::wstring& docsHost)
{
    return SCHEME_LENGTH + docsHost.size() + wcslen(SERVICE_FOLDER_ID_PATH);
}

size_t ParentLinkPrefixLength(const std::wstring& docsHost)
{
    return SCHEME_LENGTH + docsHost.size() + wcslen(SERVICE_FOLDER_LINK_PATH);
}

std::wstring RemovePrefix(const std::wstring& text, size_t count)
{
    return text.size() > count ? text.substr(count) : std::wstring();
}
