// Receiving a hand-off: the block is copied out while its message is handled and queued
// later, from the message loop, like dropped files.
#pragma once

#include "handoff/handoff_block.h"
#include "handoff/handoff_text.h"

#include <windows.h>

#include <memory>

class CMainWindow;

// A block copied out of the mapping. The window keeps it from the post of its
// WM_APP_ADDFILES (wParam the header, lParam the text) until that message is handled.
struct CHandoffCopy
{
    CHandoffHeader header;
    std::unique_ptr<wchar_t[]> text; // header.textLength code units
};

// The registered message: copies the mapping's block and posts it as WM_APP_ADDFILES.
void OnHandoff(CMainWindow& window);
// Queues a copy that OnHandoff posted and frees it. Any other words (another process can
// post this message too) are ignored.
void OnAddFiles(CMainWindow& window, WPARAM wParam, LPARAM lParam);
