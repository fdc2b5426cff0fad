/*
 * Runs uploads through the window and checks what it reports against what the service stored. Run
 * empties the list, drops the files and blocks until the upload ends, so status texts and stored
 * documents can be read right after it.
 */
#include "tests/faults/fault_fixture.h"

#include "util/scoped.h"

void FaultTest::SetUp()
{
    MainWindowTest::SetUp();
    OpenWindow();
}

void FaultTest::Run(const std::vector<std::wstring>& paths)
{
    // Each case's files alone: a batch dropped while idle keeps the failed files before it.
    Command(ID_CLEAR_LIST);
    Drop(paths);
    ASSERT_TRUE(WaitForRunEnd(120000));
}

std::wstring FaultTest::StatusOf(const std::wstring& fileName)
{
    for (int row = 0; row < Rows(); ++row)
        if (Cell(row, 2) == fileName)
            return Cell(row, 4);
    return L"<no row>";
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string ReadLocalFile(const std::wstring& path)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr));
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (file && ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

void FaultTest::ExpectReportedSuccessesAreStored()
{
    for (const auto& item : window->queue.items)
    {
        std::wstring status = item->statusText;
        // Drops the retry count: in "1) Uploaded" the mark is found at 1 and the text kept from 3.
        // A ") " further on, as in a title, is left alone.
        size_t prefix = status.find(L") ");
        if (prefix != std::wstring::npos && prefix < 3)
            status = status.substr(prefix + 2);
        bool uploaded = status.rfind(L"Uploaded", 0) == 0;
        bool matched = status.rfind(L"File matches", 0) == 0;
        if (!uploaded && !matched)
            continue;
        std::wstring title = item->FileName();
        // A quoted name is the title it was stored under, such as "copy_1.doc"; without one the
        // local file name serves.
        size_t quote = status.find(L'"');
        if (quote != std::wstring::npos)
            title = status.substr(quote + 1, status.rfind(L'"') - quote - 1);
        CJson stored = StoredDocument(title);
        ASSERT_FALSE(stored.IsNull()) << "reported \"" << status << "\" but nothing is stored as " << title;
        EXPECT_EQ(stored["sha256"].AsString(), Sha256Hex(ReadLocalFile(item->path))) << title;
    }
}
