// A stream over a local file from a given offset on, for request bodies that send a file
// in parts: the reader takes as many bytes as its part holds (positions above 4 GiB work).
#pragma once

#include "util/scoped.h"

#include <streambuf>
#include <string>

class CFileRange : public std::streambuf
{
public:
    // Opened the way every reader of the program opens files (util/file_size.h). False when
    // the file cannot be opened or the offset not reached.
    bool Open(const std::wstring& path, long long offset);

protected:
    std::streamsize xsgetn(char* bytes, std::streamsize count) override;
    int_type underflow() override;

private:
    CHandle file;
    char single = 0; // the buffer of underflow, which byte-wise readers use
};
