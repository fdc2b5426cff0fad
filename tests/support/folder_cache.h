// What a test reads of, or puts into, the folders a run's jobs hand on.
#pragma once

#include "engine/service_accounts.h"

#include <variant>

// Whether the cache holds the Documents List's folder tree, read.
inline bool TreeKnown(const CFolderCache& cache)
{
    const CFolderTree* tree = std::get_if<CFolderTree>(&cache.folders);
    return tree != nullptr && tree->known;
}

inline const CFolderTree& TreeOf(const CFolderCache& cache)
{
    static const CFolderTree none;
    const CFolderTree* tree = std::get_if<CFolderTree>(&cache.folders);
    return tree != nullptr ? *tree : none;
}

// A tree known to the run (with nothing in it).
inline CFolderTree KnownTree()
{
    CFolderTree tree;
    tree.known = true;
    return tree;
}
