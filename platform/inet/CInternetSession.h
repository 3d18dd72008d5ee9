#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/inet/InternetDefs.h"
#include "platform/sys/ThreadChecker.h"

class CInternetFile;
class CFtpConnection;

// An internet session over libcurl: HTTP and HTTPS (certificates checked against the
// system's store), FTP with user and password. Synchronous: every call runs its transfer
// on the calling thread, and OnStatusCallback is raised on that thread. Redirects are
// followed (HTTP and HTTPS only). Proxies come from the usual environment variables.
// Connections of OpenURL requests are kept alive and reused by the session's next requests
// to the same server; Close and destruction let them go. Sessions share nothing, so two of
// them may run on two threads; one session is used by one thread at a time (its first
// OpenURL or GetFtpConnection binds it there), and passed to another with HandOver.
class CInternetSession
{
public:
    CInternetSession(const char* agent = nullptr, uintptr_t context = 1,
                     uint32_t accessType = PRE_CONFIG_INTERNET_ACCESS, const char* proxyName = nullptr,
                     const char* proxyBypass = nullptr, uint32_t flags = 0);
    virtual ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Opens an http, https or ftp URL: sends the request and returns once the answer's
    // headers are in (HTTP) or the transfer has started (FTP). For http(s) the file is a
    // CHttpFile; any HTTP status is an answer, not a failure. Blanks, control bytes and bytes
    // above 0x7E in url are percent-encoded here; "%", "#" and "?" keep their URL meaning.
    // Throws CInternetException when it cannot be opened (bad URL, other scheme, name not
    // resolved, refused, certificate rejected, time-out, cancel). Never null.
    std::unique_ptr<CInternetFile> OpenURL(const char* url, uintptr_t context = 1,
                                           uint32_t flags = INTERNET_FLAG_TRANSFER_ASCII,
                                           const char* headers = nullptr, uint32_t headersLength = 0);

    // Connects and logs in. server is a host name or address, optionally with ":port" and
    // an "ftp://" prefix; port 0 (INTERNET_INVALID_PORT_NUMBER) means the one in server or 21.
    // passive false uses active data connections. Throws CInternetException on failure.
    std::unique_ptr<CFtpConnection> GetFtpConnection(const char* server, const char* userName = nullptr,
                                                     const char* password = nullptr,
                                                     uint16_t port = INTERNET_INVALID_PORT_NUMBER,
                                                     bool passive = false);

    // Turns status callbacks on or off. Returns true.
    bool EnableStatusCallback(bool enable = true);

    // Called on the transferring thread with an INTERNET_STATUS_* code, once status callbacks
    // are on. A request raises HANDLE_CREATED, RESOLVING_NAME, NAME_RESOLVED,
    // CONNECTING_TO_SERVER, CONNECTED_TO_SERVER (these four not for a reused connection),
    // SENDING_REQUEST, REQUEST_SENT, RECEIVING_RESPONSE, RESPONSE_RECEIVED, REDIRECT (then the
    // phases again for the next request), REQUEST_COMPLETE when the reader meets the end or
    // the failure, and CLOSING_CONNECTION, CONNECTION_CLOSED when an HTTP file or an FTP
    // connection is closed. info is a NUL-terminated host name for RESOLVING_NAME and
    // NAME_RESOLVED, the NUL-terminated new location for REDIRECT, two 32-bit words for
    // REQUEST_COMPLETE (result: 1 done, 0 failed; then the ERROR_INTERNET_* number or 0),
    // null otherwise. Whatever it throws is dropped.
    virtual void OnStatusCallback(uintptr_t context, uint32_t status, const void* info, uint32_t infoLength);

    // Every transfer of this session (including the FTP connections it made) checks this
    // flag at least every 100 ms, data moving or not, and fails with
    // ERROR_INTERNET_OPERATION_CANCELLED once it is set. The flag must outlive the session
    // and everything it made. Set it on the session's thread; null turns it off.
    void SetAbortFlag(const std::atomic<bool>* flag);

    // The session's next OpenURL or GetFtpConnection may come from another thread, once the
    // thread that used it last is done with it. Any thread.
    void HandOver() { m_thread.Detach(); }

    // Ends the session: later OpenURL and GetFtpConnection calls throw. Files and
    // connections made by it keep working (without status callbacks once the session is
    // destroyed); close them first all the same.
    virtual void Close();

    // Time-outs of every session made afterwards in this process: connecting (seconds), and
    // a transfer (request, FTP command or body; connecting included) that receives not a
    // byte from the server for receiveSeconds while its reader waits fails with
    // ERROR_INTERNET_TIMEOUT (within 100 ms; within a second while an FTP transfer waits
    // for the server to confirm its end). 0: no limit. Defaults: 60 and 15.
    static void SetDefaultTimeouts(long connectSeconds, long receiveSeconds);

    // HTTPS connections of every session made afterwards in this process also trust the
    // certificate authorities in this PEM file, beside the system's store (which stays
    // trusted through its certificate folder). "" (the default): the system's store alone.
    // The file is read when a connection is made; the caller checks it can be read.
    static void SetExtraCaFile(const std::string& pemPath);

    // Used by the layer itself. The settings are shared with the files and connections the
    // session made, so that one outliving the session by mistake finds no dangling pointer.
    struct Settings;
    const Settings& GetSettings() const;
    std::shared_ptr<Settings> ShareSettings() const { return m_settings; }
    void RaiseStatus(uint32_t status, const void* info = nullptr, uint32_t infoLength = 0);

private:
    ThreadChecker m_thread;
    std::shared_ptr<Settings> m_settings;
};
