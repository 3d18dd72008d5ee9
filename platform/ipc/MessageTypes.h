#pragma once
#include <cstdint>

// The types and message numbers that cross from one program to another: what the window
// registry (WindowRegistry.h) carries. The window layer's other types and messages
// (platform/ui WinTypes.h, which includes this) build on them. The numbers are those the
// programs' message contract uses, so that codes and messages keep their meaning across
// programs.
using UINT = uint32_t;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using DWORD = uint32_t;

// A window handle: of a window of this process or of another program's window found by
// FindWindowA. Opaque; valid while the window exists (a handle of a window that has gone
// makes every call on it fail or return 0).
struct HWND__;
using HWND = HWND__*;

#ifndef TRUE
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
#endif

// The messages other programs may send besides the private ones.
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_COMMAND = 0x0111;
// Private messages of programs run from here to 0xBFFF.
constexpr UINT WM_USER = 0x0400;
// A layer-internal message that carries IsIconic, ShowWindow and SetForegroundWindow from
// other programs (platform/ui WindowActions.h): wParam is the operation, lParam its argument.
constexpr UINT kWindowOpMessage = 0x03F0;
// The operations kWindowOpMessage carries.
enum WindowOp : WPARAM
{
    kOpIsIconic = 1,
    kOpShow = 2,
    kOpForeground = 3,
};

// The block WM_COPYDATA carries: lParam points to one. dwData is the message's code;
// cbData bytes at lpData travel with it to another program.
struct COPYDATASTRUCT
{
    uintptr_t dwData;
    DWORD cbData;
    void* lpData;
};
