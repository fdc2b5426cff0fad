// Base64 with the URL- and file-name-safe alphabet ("-" and "_") and without padding.
#pragma once

#include <string>

std::string Base64UrlEncode(const std::string& bytes);
