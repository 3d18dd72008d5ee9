#pragma once
#include <cstdint>

// What the keyboard-capture library calls back: exactly these two operations, in this order.
// OnScanCode is called on the library's own capture thread with a complete code (the keys typed
// up to and including Enter, which is given as "\r\n"; never Enter alone), zero-terminated, in
// the process's locale; eventTime is the X server time of the Enter key (0 when unknown), for
// presenting a window with. OnSinkReserved is never called.
class IKeyboardSink
{
public:
    virtual void OnScanCode(const char* code, uint32_t eventTime) = 0;
    virtual void OnSinkReserved() = 0;

protected:
    ~IKeyboardSink() = default; // not deleted through the interface
};
