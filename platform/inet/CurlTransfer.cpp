#include "platform/inet/CurlTransfer.h"

#include "platform/inet/InternetUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/inet/BodyStage.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CurlHandles.h"
#include "platform/inet/CurlPool.h"
#include "platform/inet/HttpAnswerHeaders.h"
#include "platform/inet/InternetDefs.h"
#include "platform/inet/SessionSettings.h"

namespace {

// Receive buffer: larger than curl's 16 KB default, which reads a fast link in too many small
// pieces. Not much larger: a pause (a full BodyStage) makes curl set aside, by copying, what
// is left of the buffer it is handing over; 64 KB measured as fast as 128 or 256 KB.
constexpr long kReceiveBufferBytes = 64 * 1024;
// Longest wait without looking at the abort flag.
constexpr int kPollMilliseconds = 100;
constexpr long kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

uint32_t ErrorNumberOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_LOGIN_DENIED:
        return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // What an FTP server refused: its reply is the extended error.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_QUOTE_ERROR:
        return ERROR_INTERNET_EXTENDED_ERROR;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

bool IsHttpScheme(const std::string& url)
{
    std::string scheme = InternetUrl::SchemeOf(url);
    return scheme == "http" || scheme == "https";
}

} // namespace

// ---------------------------------------------------------------------------------------

struct CurlTransfer::Impl
{
    // Status phases in the order they are raised; each is raised once per request.
    enum Phase {
        kNone,
        kCreated,
        kResolving,
        kResolved,
        kConnecting,
        kConnected,
        kSending,
        kSent,
        kReceiving,
        kReceived,
    };

    struct PendingStatus
    {
        uint32_t code;
        std::string info; // bytes handed over as info; for texts with their NUL
    };

    Impl(std::shared_ptr<Handles> handles, std::string url, bool infoOnly, uint64_t startAt)
        : handles(std::move(handles)), settings(this->handles->settings), url(std::move(url)),
          redacted(InternetUrl::WithoutCredentials(this->url)), infoOnly(infoOnly), startAt(startAt), host(InternetUrl::HostOf(this->url)),
          isHttp(IsHttpScheme(this->url))
    {
        stage.Adopt(this->handles->spareStage);
    }

    std::shared_ptr<Handles> handles; // null once closed
    std::shared_ptr<CInternetSession::Settings> settings;
    std::string url;
    std::string redacted;
    const bool infoOnly;
    const uint64_t startAt; // FTP: the byte the transfer starts at (REST)
    int64_t fileTime = -1;  // FTP info request: the file's modification time (MDTM)
    std::string host;
    bool isHttp;

    bool started = false;
    bool done = false;
    bool closed = false;
    CURLcode result = CURLE_OK;
    uint32_t errorNo = 0;
    std::string errorText;

    HttpAnswerHeaders answer;
    bool headersDone = false; // the final HTTP answer's headers are in
    int statusCode = 0;
    int64_t contentLength = -1;

    bool gotBody = false;
    BodyStage stage;
    bool paused = false; // curl holds body bytes back until the stage has been read

    bool completePending = false;
    uint32_t completeWords[2] = {0, 0}; // result (1 done, 0 failed), error number
    int phase = kNone;
    bool connected = false;        // a connection was up for this transfer at some point
    bool reusedConnection = false; // the latest request went out on a kept-alive connection
    bool sawStatusLine = false;    // an answer's status line came back for the latest request
    bool retried = false;          // sent once more on a new connection (see RetryFresh)
    Clock::time_point lastByte;    // when the server's latest byte (answer or body) came
    Clock::time_point waitingSince; // when the reader's present wait began
    bool quietTooLong = false;      // the progress callback stopped curl for the time-out
    std::vector<PendingStatus> pending;

    // --- status ------------------------------------------------------------------------

    static uint32_t CodeOf(int p)
    {
        static const uint32_t codes[] = {0,
                                         INTERNET_STATUS_HANDLE_CREATED,
                                         INTERNET_STATUS_RESOLVING_NAME,
                                         INTERNET_STATUS_NAME_RESOLVED,
                                         INTERNET_STATUS_CONNECTING_TO_SERVER,
                                         INTERNET_STATUS_CONNECTED_TO_SERVER,
                                         INTERNET_STATUS_SENDING_REQUEST,
                                         INTERNET_STATUS_REQUEST_SENT,
                                         INTERNET_STATUS_RECEIVING_RESPONSE,
                                         INTERNET_STATUS_RESPONSE_RECEIVED};
        return codes[p];
    }

    // Statuses found inside curl's callbacks wait here and are raised once curl has
    // returned, so that a status callback may call back into the layer.
    void Queue(uint32_t code, std::string info = {}) noexcept
    {
        try {
            pending.push_back(PendingStatus{code, std::move(info)});
        } catch (...) {
        }
    }

    void AdvanceTo(int target) noexcept
    {
        while (phase < target) {
            ++phase;
            std::string info;
            if (phase == kResolving || phase == kResolved) {
                try {
                    info.assign(host.c_str(), host.size() + 1); // with its NUL
                } catch (...) {
                }
            }
            Queue(CodeOf(phase), std::move(info));
            if (phase == kConnected)
                connected = true;
        }
    }

    void Flush() noexcept
    {
        if (pending.empty())
            return;
        std::vector<PendingStatus> now;
        now.swap(pending);
        for (const PendingStatus& s : now) {
            settings->Raise(s.code, s.info.empty() ? nullptr : s.info.data(), static_cast<uint32_t>(s.info.size()));
        }
    }

    // --- curl callbacks ----------------------------------------------------------------

    static size_t OnWrite(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        size_t n = size * count;
        if (self != nullptr)
            self->lastByte = Clock::now();
        if (self == nullptr || self->infoOnly)
            return n; // an info request's faux headers are not a body
        try {
            if (!self->stage.Offer(data, n)) {
                self->paused = true; // curl keeps this piece until PumpUntil resumes it
                return CURL_WRITEFUNC_PAUSE;
            }
        } catch (...) {
            return 0; // out of memory: curl fails the transfer with a write error
        }
        if (!self->gotBody) {
            self->gotBody = true;
            self->AdvanceTo(kReceived);
        }
        return n;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        size_t n = size * count;
        if (self == nullptr)
            return n;
        self->lastByte = Clock::now(); // an HTTP header line, an FTP server's reply line
        if (self->phase >= kSending)
            self->AdvanceTo(kReceiving);
        if (!self->isHttp)
            return n;
        switch (self->answer.Take(std::string_view(data, n))) {
        case HttpAnswerHeaders::Line::kStatus:
            self->sawStatusLine = true;
            break;
        case HttpAnswerHeaders::Line::kRedirect:
            self->Redirected();
            break;
        case HttpAnswerHeaders::Line::kFinal:
            self->statusCode = self->answer.StatusCode();
            self->contentLength = self->answer.ContentLength();
            self->headersDone = true;
            self->AdvanceTo(kReceived);
            break;
        case HttpAnswerHeaders::Line::kHeader:
        case HttpAnswerHeaders::Line::kInterim:
            break;
        }
        return n;
    }

    // curl follows a redirect: the next request goes through the phases again.
    void Redirected() noexcept
    {
        const std::string& location = answer.Location();
        try {
            Queue(INTERNET_STATUS_REDIRECT, std::string(location.c_str(), location.size() + 1));
            if (location.find("://") != std::string::npos)
                host = InternetUrl::HostOf(location);
        } catch (...) {
        }
        phase = kCreated;
    }

    // curl is about to look a name up for a new connection (a reused one needs none).
    static int OnResolverStart(void*, void*, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (self != nullptr && self->phase < kSending)
            self->AdvanceTo(kResolving);
        return 0;
    }

    // curl made a socket for a new connection: the name is resolved, connecting begins.
    // (An FTP data connection comes after the request has been sent and changes nothing.)
    static int OnSocket(void* user, curl_socket_t, curlsocktype purpose)
    {
        auto* self = static_cast<Impl*>(user);
        if (self != nullptr && purpose == CURLSOCKTYPE_IPCXN && self->phase < kSending)
            self->AdvanceTo(kConnecting);
        return CURL_SOCKOPT_OK;
    }

    static int OnPrereq(void* user, char*, char*, int, int)
    {
        auto* self = static_cast<Impl*>(user);
        if (self == nullptr)
            return CURL_PREREQFUNC_OK;
        // A connection is ready. Without a new socket since the request began (or since the
        // redirect) it is a kept-alive one, reused: nothing was resolved or connected.
        self->reusedConnection = self->phase < kConnecting;
        self->sawStatusLine = false;
        if (self->reusedConnection) {
            self->phase = kConnected;
            self->connected = true;
        }
        self->AdvanceTo(kSending);
        return CURL_PREREQFUNC_OK;
    }

    // Also called, about once a second, while curl itself waits inside a call: for an FTP
    // server's reply after the data (up to a minute).
    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        if (self == nullptr)
            return 0;
        if (self->settings->Aborted())
            return 1;
        self->quietTooLong = self->QuietTooLong();
        return self->quietTooLong ? 1 : 0;
    }

    // Resolving and connecting as curl's timers show them, for a fresh connection.
    void ObserveTiming() noexcept
    {
        if (phase < kResolving || phase >= kConnected)
            return;
        CURL* easy = handles->easy.get();
        curl_off_t lookup = 0, connect = 0;
        curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
        if (connect > 0)
            AdvanceTo(kConnected);
        else if (lookup > 0)
            AdvanceTo(kConnecting);
    }

    // Options every transfer shares, whatever its protocol.
    static void SetCommonOptions(CURL* easy, const CInternetSession::Settings& settings, char* errorBuffer)
    {
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        if (settings.connectSeconds > 0) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, settings.connectSeconds);
            curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, settings.connectSeconds * 1000L);
        }
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The extra file takes the place of the system's bundle file; the system's CAs stay
        // trusted through the certificate folder, which curl keeps using.
        if (!settings.extraCaFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, settings.extraCaFile.c_str());
        if (!settings.agent.empty())
            curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.agent.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnPrereq);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &Impl::OnResolverStart);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::OnSocket);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }

    // --- driving -----------------------------------------------------------------------

    void Start()
    {
        if (handles->active != nullptr)
            throw CInternetException(ERROR_FTP_TRANSFER_IN_PROGRESS,
                                     "Another transfer is in progress on this connection (" + redacted + ")");
        CURL* easy = handles->easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOBODY, infoOnly ? 1L : 0L);
        // An FTP connection's handles serve every transfer: these are set for each.
        curl_easy_setopt(easy, CURLOPT_FILETIME, infoOnly ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(startAt));
        Attach();
        started = true;
        AdvanceTo(kCreated);
        // An FTP connection's first transfer logs in over a new connection. A session's
        // request may find a kept-alive connection in the pool: its name look-up and
        // connecting are raised when curl starts them, if it does.
        if (!handles->pool && !handles->everConnected)
            AdvanceTo(kResolving);
        Flush();
    }

    // Puts the easy handle into the multi handle, for this transfer.
    void Attach()
    {
        CURL* easy = handles->easy.get();
        handles->errorBuffer[0] = '\0';
        SetUserData(this);
        CURLMcode mc = curl_multi_add_handle(handles->multi.get(), easy);
        if (mc != CURLM_OK) {
            SetUserData(nullptr);
            throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR,
                                     std::string(curl_multi_strerror(mc)) + " (" + redacted + ")");
        }
        handles->active = this;
        handles->attached = true;
    }

    // A kept-alive connection may turn out unusable only once a request is sent on it: the
    // server closed it meanwhile, or left bytes of an earlier answer on it (one longer than
    // it announced). A request that failed so, before any answer came, is sent once more,
    // on a new connection; curl retries some of these itself, but not the second kind.
    bool ShouldRetryFresh() const noexcept
    {
        if (!handles || !handles->pool || !done || !reusedConnection || sawStatusLine || retried)
            return false;
        switch (result) {
        case CURLE_UNSUPPORTED_PROTOCOL: // stray bytes read as an HTTP/0.9 answer
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return true;
        default:
            return false;
        }
    }

    void RetryFresh()
    {
        retried = true;
        done = false;
        result = CURLE_OK;
        errorNo = 0;
        errorText.clear();
        completePending = false; // the first attempt's end is not the request's end
        answer.Restart();
        host = InternetUrl::HostOf(url);
        phase = kCreated; // the new connection's phases follow
        reusedConnection = false;
        curl_easy_setopt(handles->easy.get(), CURLOPT_FRESH_CONNECT, 1L);
        Attach();
    }

    void SetUserData(Impl* self) noexcept
    {
        CURL* easy = handles->easy.get();
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, self);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, self);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, self);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, self);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, self);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, self);
    }

    void Detach() noexcept
    {
        if (handles && handles->active == this) {
            if (handles->attached)
                curl_multi_remove_handle(handles->multi.get(), handles->easy.get());
            handles->attached = false;
            SetUserData(nullptr);
            handles->active = nullptr;
        }
    }

    // Ends the transfer with code; text replaces curl's own message when given.
    void Finish(CURLcode code, const char* text = nullptr) noexcept
    {
        if (done)
            return;
        done = true;
        result = code;
        try {
            if (code != CURLE_OK) {
                errorNo = ErrorNumberOf(code);
                std::string what;
                if (text != nullptr)
                    what = text;
                else if (handles && handles->errorBuffer[0] != '\0')
                    what = handles->errorBuffer;
                else
                    what = curl_easy_strerror(code);
                errorText = what + " (" + redacted + ")";
            }
        } catch (...) {
        }
        if (code == CURLE_OK) {
            if (isHttp && statusCode == 0 && handles) {
                long http = 0;
                curl_easy_getinfo(handles->easy.get(), CURLINFO_RESPONSE_CODE, &http);
                statusCode = static_cast<int>(http);
            }
            AdvanceTo(kReceived);
        }
        if (!isHttp)
            NoteFtpLength();
        if (!isHttp && infoOnly && handles) {
            curl_off_t time = -1;
            if (curl_easy_getinfo(handles->easy.get(), CURLINFO_FILETIME_T, &time) == CURLE_OK)
                fileTime = time;
        }
        if (handles && connected)
            handles->everConnected = true;
        Detach();
        completeWords[0] = code == CURLE_OK ? 1u : 0u;
        completeWords[1] = errorNo;
        completePending = true;
    }

    // REQUEST_COMPLETE is raised when the reader meets the end or the failure (or closes),
    // not when curl finishes, which may be while data is still staged.
    void RaiseComplete() noexcept
    {
        Flush();
        if (!completePending)
            return;
        completePending = false;
        settings->Raise(INTERNET_STATUS_REQUEST_COMPLETE, completeWords, sizeof completeWords);
    }

    // The size an FTP server told (SIZE), kept before the handles serve another transfer.
    void NoteFtpLength() noexcept
    {
        if (!handles || contentLength >= 0)
            return;
        curl_off_t length = -1;
        if (curl_easy_getinfo(handles->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            contentLength = length;
    }

    void FinishCancelled() noexcept { Finish(CURLE_ABORTED_BY_CALLBACK, "Operation cancelled"); }

    // Drives curl until body bytes are staged or in the buffer the reader lent; false at the
    // end of the body, once closed or when count is 0. Throws CInternetException when the
    // transfer failed or was cancelled.
    bool NextPiece(unsigned count)
    {
        if (closed || !started || count == 0)
            return false;
        if (settings->Aborted()) {
            FinishCancelled();
            RaiseComplete();
            throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, "Operation cancelled (" + redacted + ")");
        }
        PumpUntil([this] { return stage.HasData() || stage.Lent() > 0; });
        if (stage.HasData() || stage.Lent() > 0)
            return true;
        if (done && result != CURLE_OK)
            ThrowFailure();
        RaiseComplete();
        return false;
    }

    // True once the server has sent nothing for the session's receive time, since the
    // reader's present wait began and since its latest byte. Curl's own low-speed limit
    // averages over several seconds, so a stall after a fast start was noticed seconds late.
    bool QuietTooLong() const noexcept
    {
        if (settings->receiveSeconds <= 0)
            return false;
        auto quietSince = std::max(waitingSince, lastByte);
        return Clock::now() - quietSince >= std::chrono::seconds(settings->receiveSeconds);
    }

    void FinishTimedOut() noexcept
    {
        char text[64];
        std::snprintf(text, sizeof text, "Nothing received for %ld seconds", settings->receiveSeconds);
        Finish(CURLE_OPERATION_TIMEDOUT, text);
    }

    // Drives curl until ready() holds or the transfer has ended.
    template <class Ready>
    void PumpUntil(Ready ready)
    {
        CURLM* multi = handles->multi.get();
        waitingSince = Clock::now();
        for (;;) {
            if (done || ready())
                return;
            if (settings->Aborted()) {
                FinishCancelled();
                break;
            }
            if (QuietTooLong()) {
                FinishTimedOut();
                break;
            }
            if (paused) {
                // The reader has taken the stage: curl hands over the piece it held back.
                paused = false;
                CURLcode resumed = curl_easy_pause(handles->easy.get(), CURLPAUSE_CONT);
                if (resumed != CURLE_OK) {
                    Finish(resumed);
                    break;
                }
                Flush();
                if (ready())
                    return;
            }
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                Finish(CURLE_FAILED_INIT, curl_multi_strerror(mc));
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE || msg->easy_handle != handles->easy.get())
                    continue;
                if (msg->data.result == CURLE_ABORTED_BY_CALLBACK && quietTooLong)
                    FinishTimedOut();
                else
                    Finish(msg->data.result);
            }
            if (!done)
                ObserveTiming();
            Flush();
            if (done || ready())
                return;
            mc = curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
            if (mc != CURLM_OK) {
                Finish(CURLE_FAILED_INIT, curl_multi_strerror(mc));
                break;
            }
        }
        Flush();
    }

    [[noreturn]] void ThrowFailure()
    {
        RaiseComplete();
        throw CInternetException(errorNo, errorText);
    }

    void Close() noexcept
    {
        if (closed)
            return;
        closed = true;
        Detach();
        RaiseComplete();
        if (!handles) {
            stage.Release();
            return;
        }
        stage.GiveBack(handles->spareStage);
        // A request's hold on its connection ends here (a kept-alive connection waits in the
        // session's pool for the next request); an FTP connection's lives on with it.
        bool ending = handles->pool && connected;
        if (ending)
            settings->Raise(INTERNET_STATUS_CLOSING_CONNECTION);
        // A request's handles that ended cleanly serve the session's next request; its
        // connection is in the pool already, and curl closed it if the answer was not whole.
        if (handles->pool && done && result == CURLE_OK && !settings->closed && handles.use_count() == 1 &&
            handles->pool == settings->pool)
            settings->spareUrlHandles = std::move(handles);
        handles.reset();
        if (ending)
            settings->Raise(INTERNET_STATUS_CONNECTION_CLOSED);
    }
};

// ---------------------------------------------------------------------------------------

void CurlTransfer::GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


std::shared_ptr<CurlTransfer::Handles>
CurlTransfer::NewUrlHandles(std::shared_ptr<CInternetSession::Settings> settings,
                            const std::vector<std::string>& extraHeaders)
{
    GlobalInit();
    if (!settings->pool)
        settings->pool = std::make_shared<Pool>();
    std::shared_ptr<Handles> handles = std::move(settings->spareUrlHandles);
    if (handles) {
        // Every option back to curl's default; the share and its connections stay.
        curl_easy_reset(handles->easy.get());
        handles->headers.reset();
    } else {
        std::shared_ptr<Pool> pool = settings->pool;
        handles = std::make_shared<Handles>(std::move(settings), std::move(pool));
    }
    CURL* easy = handles->easy.get();
    Impl::SetCommonOptions(easy, *handles->settings, handles->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A proxy's answer to CONNECT is not the server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    for (const std::string& header : extraHeaders) {
        curl_slist* grown = curl_slist_append(handles->headers.get(), header.c_str());
        if (grown == nullptr)
            throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Out of memory");
        handles->headers.release();
        handles->headers.reset(grown);
    }
    if (handles->headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, handles->headers.get());
    return handles;
}

std::shared_ptr<CurlTransfer::Handles>
CurlTransfer::NewFtpHandles(std::shared_ptr<CInternetSession::Settings> settings, const std::string& user,
                            const std::string& password, bool passive)
{
    GlobalInit();
    auto handles = std::make_shared<Handles>(std::move(settings), nullptr);
    CURL* easy = handles->easy.get();
    Impl::SetCommonOptions(easy, *handles->settings, handles->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    if (!user.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    }
    // Active mode: the server connects back to the address of our control connection.
    if (!passive)
        curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    return handles;
}

CurlTransfer::CurlTransfer(std::shared_ptr<Handles> handles, std::string url, bool infoOnly, uint64_t startAt)
    : m_impl(std::make_unique<Impl>(std::move(handles), std::move(url), infoOnly, startAt))
{
}

CurlTransfer::~CurlTransfer()
{
    Close();
}

void CurlTransfer::Open()
{
    Impl& t = *m_impl;
    if (t.closed)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Transfer closed (" + t.redacted + ")");
    t.Start();
    t.PumpUntil([&t] { return t.headersDone || t.gotBody; });
    if (!t.headersDone && !t.gotBody && t.ShouldRetryFresh()) {
        t.RetryFresh();
        t.PumpUntil([&t] { return t.headersDone || t.gotBody; });
    }
    if (!t.headersDone && !t.gotBody && t.done && t.result != CURLE_OK)
        t.ThrowFailure();
    if (!t.isHttp)
        t.NoteFtpLength();
}

bool CurlTransfer::Probe()
{
    Impl& t = *m_impl;
    if (t.closed)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Transfer closed (" + t.redacted + ")");
    t.Start();
    t.PumpUntil([] { return false; });
    if (t.result == CURLE_OK || t.result == CURLE_REMOTE_FILE_NOT_FOUND || t.result == CURLE_REMOTE_ACCESS_DENIED) {
        t.RaiseComplete();
        return t.result == CURLE_OK;
    }
    t.ThrowFailure();
}

unsigned CurlTransfer::Read(void* buf, unsigned count)
{
    Impl& t = *m_impl;
    // With nothing staged, what curl hands over next goes straight into buf.
    struct Lending
    {
        BodyStage& stage;
        ~Lending() { stage.Unlend(); }
    } lending{t.stage};
    if (!t.stage.HasData())
        t.stage.Lend(static_cast<char*>(buf), count);
    if (!t.NextPiece(count))
        return 0;
    if (t.stage.Lent() > 0)
        return static_cast<unsigned>(t.stage.Lent());
    return static_cast<unsigned>(t.stage.TakeTo(buf, count));
}

unsigned CurlTransfer::ReadAppend(std::vector<char>& body, unsigned count)
{
    Impl& t = *m_impl;
    if (!t.NextPiece(count))
        return 0;
    return static_cast<unsigned>(t.stage.AppendTo(body, count)); // may throw: then nothing is taken
}

void CurlTransfer::Close() noexcept
{
    if (m_impl)
        m_impl->Close();
}

int CurlTransfer::StatusCode() const
{
    return m_impl->statusCode;
}

int64_t CurlTransfer::ContentLength() const
{
    return m_impl->contentLength;
}

bool CurlTransfer::Header(const std::string& name, std::string& value) const
{
    return m_impl->answer.Find(name, value);
}

int64_t CurlTransfer::FileTime() const
{
    return m_impl->fileTime;
}
