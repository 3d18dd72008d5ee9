#pragma once
// Internal to platform/inet: the pull reader under CHttpFile and the FTP files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/inet/CInternetSession.h"

// One libcurl transfer read front to back on the calling thread: an easy handle driven by
// a multi handle; the write callback fills a staging buffer (or, while Read() waits with
// nothing staged, the reader's own buffer) and Read() drives curl until there is data, the
// transfer ends or it fails (curl is paused while the buffer holds enough that the reader
// has not taken yet). Status codes are raised on the
// session as the transfer goes (handle created, resolving, connected, request sent,
// response received, request complete, closing). Failures are thrown as
// CInternetException with the matching ERROR_INTERNET_* number and curl's text followed by
// the URL (never with a user name or password). The session's abort flag is checked while
// waiting (at least every 100 ms) and by curl's progress callback.
class CurlTransfer
{
public:
    // An easy handle and the multi handle that drives it, with the options every transfer
    // on them shares. A request of OpenURL has the pair to itself; its connection goes back
    // to its session's pool when the request is done, for the session's next request to the
    // same server to reuse, and the pair of a request that ended cleanly serves the next
    // request, with its options set anew. An FTP connection keeps one pair for all its
    // transfers so that its logged-in control connection is reused. One transfer at a time.
    class Handles;
    // A session's kept-alive connections and name look-ups.
    class Pool;

    // Initialises libcurl once per process; safe from any thread.
    static void GlobalInit();

    // Handles for OpenURL: http, https and ftp; redirects to http and https followed (at
    // most 10); extraHeaders are "Name: value" lines. Connections come from and go back to
    // the session's pool (made here on first use). The session's spare pair is taken when
    // it has one. Throws CInternetException.
    static std::shared_ptr<Handles> NewUrlHandles(std::shared_ptr<CInternetSession::Settings> settings,
                                                  const std::vector<std::string>& extraHeaders);

    // Handles for an FTP connection: ftp only, logged in as user (anonymous when empty),
    // passive or active (PORT/EPRT on the control connection's address) data connections.
    // Throws CInternetException.
    static std::shared_ptr<Handles> NewFtpHandles(std::shared_ptr<CInternetSession::Settings> settings,
                                                  const std::string& user, const std::string& password,
                                                  bool passive);

    // A transfer of url on handles, not started yet. infoOnly asks for the size (and, over
    // FTP, the modification time) only. startAt > 0 starts an FTP download at that byte.
    CurlTransfer(std::shared_ptr<Handles> handles, std::string url, bool infoOnly = false, uint64_t startAt = 0);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Starts the transfer and returns once the final answer's headers are in (http, https)
    // or the first data or the end has arrived (ftp). Throws CInternetException, also
    // ERROR_FTP_TRANSFER_IN_PROGRESS when the handles are busy with another transfer.
    void Open();

    // Runs an info-only transfer to its end. True when the file exists, false when the
    // server says it has no such file or folder; throws CInternetException otherwise.
    bool Probe();

    // Up to count bytes of the body; 0 at its end or after Close. Throws CInternetException.
    unsigned Read(void* buf, unsigned count);
    // The same, appended to body straight from the staging buffer. Also throws what growing
    // body throws; the bytes are then left for the next read.
    unsigned ReadAppend(std::vector<char>& body, unsigned count);

    // Ends the transfer. A request's connection goes back to the session's pool when its
    // answer was read to the end, and is closed when it was not. Never throws.
    void Close() noexcept;

    // The final HTTP status code; 0 when there is none (yet, or not HTTP).
    int StatusCode() const;
    // The announced body length (HTTP Content-Length, FTP SIZE); -1 when unknown.
    int64_t ContentLength() const;
    // A header of the final HTTP answer (name without regard to case); false when it has none.
    bool Header(const std::string& name, std::string& value) const;
    // An FTP info request's file time (seconds since 1970, from MDTM); -1 when unknown.
    int64_t FileTime() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
