// The media type a Drive upload announces for a local file: the service stores it as the
// file's type and converts by it (its importFormats are keyed by media type).
#pragma once

#include <string>

// The type of the extension (without its dot, any case): the program's table of the common
// document, sheet, presentation, picture, sound, film and archive types first, then the
// system's "Content Type" of the extension (HKEY_CLASSES_ROOT), else
// "application/octet-stream".
std::wstring MediaTypeOf(const std::wstring& extension);
