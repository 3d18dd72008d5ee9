#pragma once
// Internal to platform/inet.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/inet/CurlPump.h"
#include "platform/inet/CurlTransfer.h"
#include "platform/inet/SessionSettings.h"

struct curl_slist;

// An easy handle and the pump (a multi handle) that drives it, with what the transfers on them
// share (see CurlTransfer::NewUrlHandles and NewFtpHandles). Used on one thread at a time;
// one transfer at a time. Throws CInternetException when the handles cannot be made.
class CurlTransfer::Handles
{
public:
    // With a pool, the easy handle takes its connections from it and gives them back.
    Handles(std::shared_ptr<CInternetSession::Settings> settings, std::shared_ptr<Pool> pool);
    ~Handles();
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    struct EasyDeleter
    {
        void operator()(void* easy) const;
    };
    struct SlistDeleter
    {
        void operator()(curl_slist* list) const;
    };
    static constexpr size_t kErrorBufferBytes = 256; // CURL_ERROR_SIZE

    std::shared_ptr<CInternetSession::Settings> settings;
    // Set for a session's requests: their connections are kept for its next requests.
    // Null for an FTP connection's handles, whose multi handle keeps its one connection.
    const std::shared_ptr<Pool> pool;
    CurlPump pump;
    std::unique_ptr<void, EasyDeleter> easy; // a CURL*
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    char errorBuffer[kErrorBufferBytes];
    // The body staging buffer of the latest transfer, whose capacity the next one takes over.
    std::vector<char> spareStage;
    CurlTransfer::Impl* active = nullptr; // the transfer now using the handles
    bool everConnected = false;           // a connection was made: the next may reuse it
};
