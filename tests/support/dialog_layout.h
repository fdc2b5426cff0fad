// What a dialog's layout must hold, read from its real windows (also of another process):
// the order the Tab key visits its controls, and that it reads top to bottom.
#pragma once

#include <windows.h>

#include <vector>

// The ids of the controls Tab visits, from the first tab stop round to it again.
std::vector<int> TabOrder(HWND dialog);
// Every control Tab visits starts at or below the one before it (a row's controls from left
// to right), lies inside the dialog and overlaps no other visible control (a group box only
// holds its own); OK and Cancel stand last, at the bottom right.
void ExpectReadsTopToBottom(HWND dialog);
