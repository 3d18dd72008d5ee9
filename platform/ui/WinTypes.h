#pragma once
#include <cstdint>

// The window layer's basic types and message numbers. The numbers are those the programs'
// message contract uses, so that codes and messages keep their meaning across programs.
using UINT = uint32_t;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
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

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The block WM_COPYDATA carries: lParam points to one. dwData is the message's code;
// cbData bytes at lpData travel with it to another program.
struct COPYDATASTRUCT
{
    uintptr_t dwData;
    DWORD cbData;
    void* lpData;
};
