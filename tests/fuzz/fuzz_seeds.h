// Real replies of the documents service, captured once from the emulator and kept in
// tests/fuzz/seeds; the build embeds them, so the tests read no files.
#pragma once

#include <string>
#include <vector>

struct CFuzzSeed
{
    std::string name; // the file's name
    std::string bytes;
};

const std::vector<CFuzzSeed>& FuzzSeeds();

// The bytes of every seed whose name begins with prefix.
inline std::vector<std::string> SeedsNamed(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const CFuzzSeed& seed : FuzzSeeds())
        if (seed.name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(seed.bytes);
    return found;
}
