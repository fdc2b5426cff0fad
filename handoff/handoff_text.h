// Splitting a hand-off text into its paths: plain C++, no platform calls, so that it can be
// checked on its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The paths of a hand-off text; two U+0000 in a row give an empty path.
std::vector<std::wstring> SplitHandoffText(const wchar_t* text, size_t length);
