#pragma once
// Internal to platform/inet.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/inet/CurlPump.h"
#include "platform/inet/CurlTransfer.h"
#include "platform/inet/SessionSettings.h"

struct curl_slist;

// An easy handle and the pump (a multi handle) that drives it, with what the transfers on
// them share: the options, the error buffer, the staging buffer's memory. A session's
// request takes the session's spare pair when it has one and leaves its own as the spare
// when it ended cleanly; an FTP connection keeps one pair for all its transfers (see
// CurlTransfer::NewUrlHandles and NewFtpHandles). Used on one thread at a time; one
// transfer at a time.
class CurlTransfer::Handles
{
public:
    // Called by CurlTransfer::NewUrlHandles and NewFtpHandles on the session's thread, with
    // curl initialised; both throw CInternetException when a handle cannot be made or the
    // memory runs out.
    //
    // Handles for a session's request: the session's spare pair, its options back to
    // curl's defaults (the share and its connections stay), else a new pair on the
    // session's pool (made here on first use); then the options of a request.
    static std::shared_ptr<Handles> ForUrl(std::shared_ptr<CInternetSession::Settings> settings,
                                           const std::vector<std::string>& extraHeaders);
    // A new pair for an FTP connection, with no pool: its multi handle keeps the connection.
    static std::shared_ptr<Handles> ForFtp(std::shared_ptr<CInternetSession::Settings> settings,
                                           const std::string& user, const std::string& password,
                                           bool passive);
    // Called by a transfer when it closes, done with handles. The handles of a session's request
    // that ended cleanly, held by nothing else, become the session's spare unless it was
    // closed meanwhile; their connection is in the pool already (curl closed it if the
    // answer was not whole). Others are let go. Never throws.
    static void Release(std::shared_ptr<Handles> handles, bool endedCleanly) noexcept;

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

private:
    // Options every transfer shares, whatever its protocol.
    void SetCommonOptions();
};
