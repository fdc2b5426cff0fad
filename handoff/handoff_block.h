// What the companion program relies on: the main window's class, and the hand-off — a named
// file mapping holding a 12-byte header and UTF-16 paths, announced by a registered message.
#pragma once

#include <cstdint>

// The running instance's main window is found by its class alone.
inline constexpr wchar_t MAIN_WINDOW_CLASS[] = L"{2327497B-909A-4d05-BF81-9B785A8A025E}";
// A property of that window, present while an upload runs: the installer asks before it
// closes an instance that is uploading.
inline constexpr wchar_t UPLOADING_PROPERTY[] = L"PaperliftUploading";
inline constexpr wchar_t HANDOFF_MESSAGE_NAME[] = L"{340DBFC2-B5D2-4318-82C2-4CF7AB62C51B}";
inline constexpr wchar_t HANDOFF_MAPPING_NAME[] = L"{B53957F9-EDDB-4057-9282-72CE931EA3F5}";

// Little-endian; the text follows at offset 12: paths, each followed by one U+0000 (the
// last may instead end at the end of the text).
struct CHandoffHeader
{
    uint32_t headerWord0; // copied, not interpreted
    uint32_t headerWord1; // copied, not interpreted
    uint32_t textLength;  // in UTF-16 code units
};
static_assert(sizeof(CHandoffHeader) == 12);
