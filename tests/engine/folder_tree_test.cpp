/*
 * Checks how BuildFolderTree links a flat list of folder records into a tree below a root node.
 * Record makes the input with its checksums derived from the ids, and Describe turns the result
 * into one string, so that nesting and order are compared at once. A record's used flag tells
 * whether it found a place.
 */
#include "engine/remote_folders.h"

#include <gtest/gtest.h>

namespace
{
CFolderRecord Record(const wchar_t* id, const wchar_t* title, const wchar_t* parentId)
{
    CFolderRecord record;
    record.id = id;
    record.idHash = IdChecksum(id);
    record.title = title;
    record.parentId = parentId;
    record.parentHash = IdChecksum(parentId);
    return record;
}

std::wstring Describe(const CRemoteFolder& node)
{
    std::wstring text = node.title;
    if (!node.subfolders.empty())
    {
        text += L"(";
        // Children follow in parentheses, separated by spaces and described the same way, as in
        // Docs(Child1(Grand) Child2).
        for (size_t i = 0; i < node.subfolders.size(); ++i)
            text += (i ? L" " : L"") + Describe(node.subfolders[i]);
        text += L")";
    }
    return text;
}
} // namespace

TEST(FolderTree, ChildrenInFeedOrderWhateverTheRecordOrder)
{
    // Child1 and Grand stand before the parent of both, Docs; titles differing only in case stay
    // two folders.
    std::vector<CFolderRecord> records = {
        Record(L"c1", L"Child1", L"t1"),    Record(L"g1", L"Grand", L"c1"),
        Record(L"t1", L"Docs", L""),        Record(L"t2", L"DOCS", L""),
        Record(L"c2", L"Child2", L"t1"),    Record(L"o1", L"Orphan", L"missing"),
        Record(L"o2", L"OrphanKid", L"o1"), Record(L"x", L"Other", L"t2"),
    };
    CRemoteFolder root;
    root.title = L"stale";
    BuildFolderTree(root, records);
    EXPECT_EQ(root.id, L"");
    EXPECT_EQ(Describe(root), L"ROOT(Docs(Child1(Grand) Child2) DOCS(Other))");
    // Records whose parent is unreachable stay unplaced and out of the tree.
    EXPECT_FALSE(records[5].used);
    EXPECT_FALSE(records[6].used);
    EXPECT_TRUE(records[0].used && records[1].used && records[2].used && records[7].used);
}

TEST(FolderTree, AParentWithTheSameChecksumButAnotherIdIsNotTheParent)
{
    // Swapping the low halves of two 32-bit words keeps the sum.
    ASSERT_EQ(IdChecksum(L"ABCD"), IdChecksum(L"CBAD"));
    // No record has the id CBAD, so matching by checksum alone would put Kid below Real.
    std::vector<CFolderRecord> records = {Record(L"ABCD", L"Real", L""), Record(L"k", L"Kid", L"CBAD")};
    CRemoteFolder root;
    BuildFolderTree(root, records);
    EXPECT_EQ(Describe(root), L"ROOT(Real)");
    EXPECT_FALSE(records[1].used);
}
