#pragma once
// Internal to platform/ipc: the frames of the cross-process window channel. One request per
// connection: the sender writes a RequestHeader, then (WM_COPYDATA only) cbData bytes; the
// receiver answers with one Reply and closes. Both ends are programs of the same user on
// the same machine, so fields are fixed-width in host byte order.
#include <cstdint>

namespace ipc {

constexpr uint32_t kRequestMagic = 0x31514D57; // "WMQ1"
constexpr uint32_t kReplyMagic = 0x31524D57;   // "WMR1"

// The largest WM_COPYDATA block that travels; a larger one is not sent (or is refused).
constexpr uint32_t kMaxCopyData = 1u << 20;

// Request flags.
constexpr uint32_t kFlagPosted = 1; // queue the message and reply at once

struct RequestHeader
{
    uint32_t magic;
    uint32_t flags;
    uint32_t message;
    uint32_t cbData; // copy-data bytes that follow; 0 unless message is WM_COPYDATA
    uint64_t wParam;
    int64_t lParam;  // unused for WM_COPYDATA
    uint64_t dwData; // WM_COPYDATA: the block's code
};
static_assert(sizeof(RequestHeader) == 40);

struct Reply
{
    uint32_t magic;
    uint32_t delivered; // 1: the window took the message; 0: it is gone
    int64_t result;     // the handler's result (0 for a posted message)
};
static_assert(sizeof(Reply) == 16);

} // namespace ipc
