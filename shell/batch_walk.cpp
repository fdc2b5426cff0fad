#include "shell/batch_walk.h"

#include "util/file_size.h"
#include "util/folder_walk.h"
#include "util/paths.h"

namespace
{
// Found files go to the window in pieces of this many: rows appear while a folder is walked,
// and a piece costs one lock and at most one message.
constexpr size_t HANDOVER_FILES = 256;

// The length of the folder that the batch's remote paths begin after: the first path's
// folder, or for a path outside it, the path's own folder (as if it came on its own).
int BaseLengthOf(const std::wstring& path, const std::wstring& batchBase)
{
    std::wstring base = batchBase;
    if (base.empty() || !StartsWithNoCase(base + L"\\", path))
        base = DirectoryOf(path);
    return base.empty() ? 0 : static_cast<int>(base.size()) + 1;
}

struct CFolderFiles
{
    CBatchWalk* walk;
    std::vector<CFound>* pending;
    int baseLength;
    unsigned generation;
    bool cancelled;
};
} // namespace

CBatchWalk::~CBatchWalk()
{
    Stop();
}

void CBatchWalk::Start(HWND target, UINT notifyMessage)
{
    window = target;
    message = notifyMessage;
    wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    stopping = false;
    thread = std::thread([this] { Run(); });
}

void CBatchWalk::Stop()
{
    if (!thread.joinable())
        return;
    {
        CLock lock(section);
        stopping = true;
        batches.clear();
        found.clear();
    }
    ++generation;
    SetEvent(wake.Get());
    thread.join();
}

void CBatchWalk::Add(std::vector<std::wstring> paths)
{
    {
        CLock lock(section);
        batches.push_back(std::move(paths));
    }
    SetEvent(wake.Get());
}

void CBatchWalk::Cancel()
{
    CLock lock(section);
    ++generation;
    batches.clear();
    found.clear();
}

std::deque<CFound> CBatchWalk::Take()
{
    CLock lock(section);
    posted = false;
    return std::exchange(found, {});
}

bool CBatchWalk::Busy()
{
    CLock lock(section);
    return walking || !batches.empty() || !found.empty();
}

void CBatchWalk::Run()
{
    for (;;)
    {
        std::vector<std::wstring> paths;
        unsigned batchGeneration = 0;
        bool taken = false;
        {
            CLock lock(section);
            if (stopping)
                return;
            if (!batches.empty())
            {
                paths = std::move(batches.front());
                batches.pop_front();
                batchGeneration = generation;
                walking = taken = true;
            }
        }
        if (!taken)
        {
            WaitForSingleObject(wake.Get(), INFINITE);
            continue;
        }
        WalkBatch(paths, batchGeneration);
        CLock lock(section);
        walking = false;
    }
}

bool CBatchWalk::WalkBatch(const std::vector<std::wstring>& paths, unsigned batchGeneration)
{
    std::wstring base = paths.empty() ? std::wstring() : DirectoryOf(WithoutTrailingSeparators(paths.front()));
    std::vector<CFound> pending;
    CFolderFiles folderFiles = {this, &pending, 0, batchGeneration, false};
    int skipped = 0;
    for (const std::wstring& given : paths)
    {
        std::wstring path = WithoutTrailingSeparators(given);
        int baseLength = BaseLengthOf(path, base);
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES)
            ++skipped;
        else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        {
            folderFiles.baseLength = baseLength;
            WalkFolder(path, {OnFolderFile, &folderFiles, 1});
            if (folderFiles.cancelled)
                return false;
        }
        else
        {
            // A file named on its own is opened, as its upload will: one that another
            // program holds has no size.
            long long size = -1;
            if (!MeasureFile(path, size))
                size = -1;
            pending.push_back({std::make_unique<CQueueItem>(0, path, baseLength, size)});
        }
    }
    pending.push_back({nullptr, skipped});
    return HandOver(pending, batchGeneration);
}

int CBatchWalk::OnFolderFile(void* context, const std::wstring& path, long long size)
{
    auto& files = *static_cast<CFolderFiles*>(context);
    files.pending->push_back({std::make_unique<CQueueItem>(0, path, files.baseLength, size)});
    if (files.pending->size() >= HANDOVER_FILES && !files.walk->HandOver(*files.pending, files.generation))
        files.cancelled = true;
    return files.cancelled ? 0 : 1;
}

bool CBatchWalk::HandOver(std::vector<CFound>& pending, unsigned batchGeneration)
{
    bool post = false;
    {
        CLock lock(section);
        if (batchGeneration != generation || stopping)
        {
            pending.clear();
            return false;
        }
        for (CFound& entry : pending)
            found.push_back(std::move(entry));
        post = !posted;
        posted = true;
    }
    pending.clear();
    if (post)
        PostMessageW(window, message, 0, 0);
    return true;
}
