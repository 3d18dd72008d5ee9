#pragma once
// Internal to platform/inet: what a session shares with the transfers it starts.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/inet/CInternetSession.h"
#include "platform/inet/CurlTransfer.h"

// Made by the session's constructor and shared (std::shared_ptr) with every transfer and
// FTP connection it makes. Used on the session's thread, except that the session clears
// `owner` when it is destroyed.
struct CInternetSession::Settings
{
    CInternetSession* owner = nullptr; // null once the session is gone
    std::string agent;                 // empty: no User-Agent header
    uintptr_t context = 1;
    long connectSeconds = 60;
    long receiveSeconds = 15;
    std::string extraCaFile; // trusted beside the system's store; "" for none
    std::atomic<bool> statusEnabled{false};
    std::atomic<const std::atomic<bool>*> abortFlag{nullptr};
    std::atomic<bool> closed{false};
    // The session's kept-alive connections, made with its first request; dropped when the
    // session is closed (its files keep it until they are closed).
    std::shared_ptr<CurlTransfer::Pool> pool;
    // The handles of the latest request that ended cleanly, kept for the next one: making a
    // pair anew costs more than a small file's transfer (a socket pair, signal set-up, curl's
    // buffers). Dropped with the pool; the handles hold these settings, so a session's Close
    // breaks that cycle.
    std::shared_ptr<CurlTransfer::Handles> spareUrlHandles;

    // True once the caller's abort flag is set.
    bool Aborted() const
    {
        const std::atomic<bool>* flag = abortFlag.load(std::memory_order_relaxed);
        return flag != nullptr && flag->load(std::memory_order_relaxed);
    }

    // Raises a status on the owning session when status callbacks are on. Never throws:
    // whatever the callback throws is dropped.
    void Raise(uint32_t status, const void* info = nullptr, uint32_t infoLength = 0) const noexcept;
};
