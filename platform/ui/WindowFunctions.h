#pragma once
#include "platform/ui/WinTypes.h"

// Finding top-level windows and sending them messages, whether they belong to this program
// or to another program of the same user. UI thread only.

// A top-level window whose class name (unless null) and caption (unless null) match; null
// when there is none.
HWND FindWindowA(const char* lpClassName, const char* lpWindowName);

// Synchronous: returns the handler's result; 0 when hWnd is null or its window is gone.
// While waiting for another program, messages sent to this program's windows are handled.
LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Queues the message for the window (of this or another program). FALSE when it is gone.
BOOL PostMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Posts WM_QUIT to this program's loop.
void PostQuitMessage(int exitCode);
