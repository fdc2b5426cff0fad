// A private folder tree under the temporary folder, removed with the object.
#pragma once

#include <string>

class CTempTree
{
public:
    CTempTree();
    ~CTempTree();
    CTempTree(const CTempTree&) = delete;
    CTempTree& operator=(const CTempTree&) = delete;

    const std::wstring& Root() const { return root; }
    std::wstring Path(const std::wstring& relative) const { return root + L"\\" + relative; }
    // Creates the file (and its folders) with these bytes; returns its full path.
    std::wstring Write(const std::wstring& relative, const std::string& bytes);
    std::wstring MakeFolder(const std::wstring& relative);

private:
    std::wstring root;
};

// The bytes of a file, empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);
// The file at path (its folder made when missing) holds exactly these bytes afterwards;
// throws std::runtime_error when it cannot be written.
void WriteBytes(const std::wstring& path, const std::string& bytes);

// Deterministic bytes of the given length, different for different seeds.
std::string TestBytes(size_t length, unsigned seed = 1);
