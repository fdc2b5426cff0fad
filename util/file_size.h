// The size of a local file, measured the way every reader of the program opens files: read
// access, sharing only write access, so a file another program holds open for reading (or
// without sharing) counts as not openable.
#pragma once

#include <string>

bool MeasureFile(const std::wstring& path, long long& size);
