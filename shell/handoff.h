// Receiving a hand-off: the block is copied out while its message is handled and queued
// later, from the message loop, like dropped files.
#pragma once

#include "shell/handoff_block.h"
#include "shell/handoff_text.h"

class CMainWindow;

// The registered message: copies the mapping's block and posts it as WM_APP_ADDFILES.
void OnHandoff(CMainWindow& window);
// Takes ownership of both buffers.
void OnAddFiles(CMainWindow& window, CHandoffHeader* header, wchar_t* text);
