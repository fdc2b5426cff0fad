// resolve_folder PATH COUNT: resolves the remote folder path PATH (which must exist) COUNT
// times as the upload job's folder stage does, with the account and hosts from the settings,
// after one login. Then, to tell the network from the tree, COUNT times each: the all-folders
// feed alone, and the tree built from its records alone. Prints one figure line of mean,
// fastest and slowest seconds per resolution and the two parts' means.
#include "benchmarks/bench_support.h"
#include "engine/remote_folders.h"
#include "protocol/documents_list/login.h"
#include "settings/settings.h"

#include <objbase.h>

#include <algorithm>
#include <functional>

namespace
{
struct CTimes
{
    double total = 0;
    double fastest = 1e300;
    double slowest = 0;
};

CTimes Time(int count, const std::function<void()>& work)
{
    CTimes times;
    for (int i = 0; i < count; ++i)
    {
        double start = SecondsNow();
        work();
        double took = SecondsNow() - start;
        times.total += took;
        times.fastest = std::min(times.fastest, took);
        times.slowest = std::max(times.slowest, took);
    }
    return times;
}

void Check(bool succeeded, const CDocumentsContext& docs, const wchar_t* what)
{
    if (!succeeded)
        FailBenchmark(std::wstring(what) + L" failed: " + docs.job.result.message + L" " + docs.job.result.detail);
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    int count = argc == 3 ? _wtoi(argv[2]) : 0;
    if (count <= 0)
        FailBenchmark(L"usage: resolve_folder PATH COUNT");
    std::wstring path = argv[1];
    CoInitialize(nullptr);
    CSettings& settings = GetSettings();
    settings.Load();

    CServiceJob service;
    CDocumentsContext job{service, ServiceEndpointsFor(settings.accountHost, settings.docsHost)};
    std::wstring token;
    Check(Login(job, settings.googleUser, settings.password, token), job, L"login");

    CTimes resolve = Time(count, [&] {
        std::wstring folderId;
        bool created = false;
        CFolderTree tree; // read afresh each time: the feed is what is measured
        Check(ResolveRemoteFolder(job, token, path, tree, folderId, created), job, L"resolution");
        if (created || folderId.empty())
            FailBenchmark(L"the path did not exist: " + path);
    });

    size_t records = 0;
    CTimes fetch = Time(count, [&] {
        std::vector<CFolderRecord> list;
        Check(FetchFolderList(job, token, list), job, L"the folder feed");
        records = list.size();
    });
    std::vector<CFolderRecord> fetched;
    Check(FetchFolderList(job, token, fetched), job, L"the folder feed");
    CTimes tree = Time(count, [&] {
        std::vector<CFolderRecord> list = fetched;
        CRemoteFolder root;
        BuildFolderTree(root, list);
    });

    CFigureLine line;
    line.Add("folders", static_cast<long long>(records));
    line.Add("resolutions", static_cast<long long>(count));
    line.Add("meanSeconds", resolve.total / count);
    line.Add("fastestSeconds", resolve.fastest);
    line.Add("slowestSeconds", resolve.slowest);
    line.Add("feedSeconds", fetch.total / count);
    line.Add("treeSeconds", tree.total / count);
    line.Print();
    CoUninitialize();
    return 0;
}
