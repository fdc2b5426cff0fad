// Base64: the standard alphabet with its padding, and the URL- and file-name-safe alphabet
// ("-" and "_") without padding.
#pragma once

#include <string>

std::string Base64Encode(const std::string& bytes);
// The bytes of a standard Base64 text; false for a text that is not one.
bool Base64Decode(const std::string& text, std::string& bytes);
std::string Base64UrlEncode(const std::string& bytes);
