#include "platform/inet/CurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/inet/BodyStage.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CurlHandles.h"
#include "platform/inet/CurlPump.h"
#include "platform/inet/HttpAnswerHeaders.h"
#include "platform/inet/InternetDefs.h"
#include "platform/inet/InternetUrl.h"
#include "platform/inet/RequestPhases.h"
#include "platform/inet/SessionSettings.h"
#include "platform/inet/TransferOutcome.h"

namespace {

using Clock = std::chrono::steady_clock;

bool IsHttpScheme(const std::string& url)
{
    std::string scheme = InternetUrl::SchemeOf(url);
    return scheme == "http" || scheme == "https";
}

} // namespace

// ---------------------------------------------------------------------------------------

struct CurlTransfer::Impl final : CurlPump::Driven
{
    // What the reader waits for while the pump runs.
    enum class Until {
        kAnswer, // the final answer's headers, or the first body bytes
        kBody,   // body bytes staged or in the reader's buffer
        kEnd,    // the transfer's end
    };

    Impl(std::shared_ptr<Handles> handles, std::string url, bool infoOnly, uint64_t startAt)
        : handles(std::move(handles)), settings(this->handles->settings), url(std::move(url)),
          redacted(InternetUrl::WithoutCredentials(this->url)), infoOnly(infoOnly), startAt(startAt),
          isHttp(IsHttpScheme(this->url)), phases(InternetUrl::HostOf(this->url))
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
    bool isHttp;

    bool started = false;
    bool closed = false;
    TransferOutcome outcome;

    HttpAnswerHeaders answer;
    bool headersDone = false; // the final HTTP answer's headers are in
    int statusCode = 0;
    int64_t contentLength = -1;

    bool gotBody = false;
    BodyStage stage;

    RequestPhases phases;
    bool completePending = false;
    bool retried = false;           // sent once more on a new connection (see RetryFresh)
    Clock::time_point lastByte;     // when the server's latest byte (answer or body) came
    Clock::time_point waitingSince; // when the reader's present wait began
    bool quietTooLong = false;      // the progress callback stopped curl for the time-out
    Until until = Until::kEnd;

    // --- status ------------------------------------------------------------------------

    // Statuses found inside curl's callbacks wait in phases and are raised once curl has
    // returned, so that a status callback may call back into the layer.
    void Flush() noexcept
    {
        for (const RequestPhases::Status& s : phases.Take())
            settings->Raise(s.code, s.info.empty() ? nullptr : s.info.data(), static_cast<uint32_t>(s.info.size()));
    }

    // REQUEST_COMPLETE is raised when the reader meets the end or the failure (or closes),
    // not when curl finishes, which may be while data is still staged.
    void RaiseComplete() noexcept
    {
        Flush();
        if (!completePending)
            return;
        completePending = false;
        const uint32_t words[2] = {outcome.Failed() ? 0u : 1u, outcome.ErrorNumber()}; // result, error number
        settings->Raise(INTERNET_STATUS_REQUEST_COMPLETE, words, sizeof words);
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
                self->handles->pump.NotePaused(); // curl keeps this piece until the pump resumes it
                return CURL_WRITEFUNC_PAUSE;
            }
        } catch (...) {
            return 0; // out of memory: curl fails the transfer with a write error
        }
        if (!self->gotBody) {
            self->gotBody = true;
            self->phases.Received();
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
        self->phases.AnswerLine();
        if (!self->isHttp)
            return n;
        switch (self->answer.Take(std::string_view(data, n))) {
        case HttpAnswerHeaders::Line::kStatus:
            self->phases.AnswerBegan();
            break;
        case HttpAnswerHeaders::Line::kRedirect:
            self->phases.Redirected(self->answer.Location()); // curl follows it
            break;
        case HttpAnswerHeaders::Line::kFinal:
            self->statusCode = self->answer.StatusCode();
            self->contentLength = self->answer.ContentLength();
            self->headersDone = true;
            self->phases.Received();
            break;
        case HttpAnswerHeaders::Line::kHeader:
        case HttpAnswerHeaders::Line::kInterim:
            break;
        }
        return n;
    }

    // curl is about to look a name up for a new connection (a reused one needs none).
    static int OnResolverStart(void*, void*, void* user)
    {
        if (auto* self = static_cast<Impl*>(user))
            self->phases.ResolverStarted();
        return 0;
    }

    // curl made a socket: for a new connection, or for an FTP data connection.
    static int OnSocket(void* user, curl_socket_t, curlsocktype purpose)
    {
        auto* self = static_cast<Impl*>(user);
        if (self != nullptr && purpose == CURLSOCKTYPE_IPCXN)
            self->phases.SocketOpened();
        return CURL_SOCKOPT_OK;
    }

    static int OnPrereq(void* user, char*, char*, int, int)
    {
        if (auto* self = static_cast<Impl*>(user))
            self->phases.ConnectionReady();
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

    // Points the easy handle's callbacks at self (null: at no transfer).
    void Bind(Impl* self) noexcept
    {
        CURL* easy = handles->easy.get();
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnPrereq);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &Impl::OnResolverStart);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::OnSocket);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, self);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, self);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, self);
        curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, self);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, self);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, self);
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
        // An FTP connection's first transfer logs in over a new connection. A session's
        // request may find a kept-alive connection in the pool: its name look-up and
        // connecting are raised when curl starts them, if it does.
        phases.Begin(!handles->pool && !handles->everConnected);
        Flush();
    }

    // Puts the easy handle into the pump, for this transfer.
    void Attach()
    {
        handles->errorBuffer[0] = '\0';
        Bind(this);
        if (const char* why = handles->pump.Attach(handles->easy.get())) {
            Bind(nullptr);
            throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, std::string(why) + " (" + redacted + ")");
        }
        handles->active = this;
    }

    void Detach() noexcept
    {
        if (handles && handles->active == this) {
            handles->pump.Detach();
            Bind(nullptr);
            handles->active = nullptr;
        }
    }

    // Only a session's requests go out on connections kept from earlier requests.
    bool ShouldRetryFresh() const noexcept
    {
        return handles && handles->pool && !retried && outcome.WorthRetrying(phases.Reused(), phases.Answered());
    }

    void RetryFresh()
    {
        retried = true;
        outcome.Forget();
        completePending = false; // the first attempt's end is not the request's end
        answer.Restart();
        phases.Restart(InternetUrl::HostOf(url)); // the new connection's phases follow
        curl_easy_setopt(handles->easy.get(), CURLOPT_FRESH_CONNECT, 1L);
        Attach();
    }

    // Ends the transfer with code (a CURLcode); text replaces curl's own message when given.
    void Finish(int code, const char* text = nullptr) noexcept
    {
        if (outcome.Ended())
            return;
        if (text == nullptr) {
            if (handles && handles->errorBuffer[0] != '\0')
                text = handles->errorBuffer;
            else
                text = curl_easy_strerror(static_cast<CURLcode>(code));
        }
        outcome.End(code, text, redacted);
        if (code == CURLE_OK) {
            if (isHttp && statusCode == 0 && handles) {
                long http = 0;
                curl_easy_getinfo(handles->easy.get(), CURLINFO_RESPONSE_CODE, &http);
                statusCode = static_cast<int>(http);
            }
            phases.Received();
        }
        if (!isHttp)
            NoteFtpLength();
        if (!isHttp && infoOnly && handles) {
            curl_off_t time = -1;
            if (curl_easy_getinfo(handles->easy.get(), CURLINFO_FILETIME_T, &time) == CURLE_OK)
                fileTime = time;
        }
        if (handles && phases.Connected())
            handles->everConnected = true;
        Detach();
        completePending = true;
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
        PumpUntil(Until::kBody);
        if (stage.HasData() || stage.Lent() > 0)
            return true;
        if (outcome.Failed())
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

    // Drives curl until what the reader waits for is in or the transfer has ended.
    void PumpUntil(Until what)
    {
        until = what;
        waitingSince = Clock::now();
        handles->pump.Run(*this);
    }

    // --- CurlPump::Driven ----------------------------------------------------------------

    bool Ready() noexcept override
    {
        if (outcome.Ended())
            return true;
        switch (until) {
        case Until::kAnswer:
            return headersDone || gotBody;
        case Until::kBody:
            return stage.HasData() || stage.Lent() > 0;
        case Until::kEnd:
            break;
        }
        return false;
    }

    bool EndedBeforeRound() noexcept override
    {
        if (settings->Aborted())
            FinishCancelled();
        else if (QuietTooLong())
            FinishTimedOut();
        return outcome.Ended();
    }

    void Ended(int result, const char* text) noexcept override
    {
        // The progress callback stopped curl when the server had been quiet too long.
        if (result == CURLE_ABORTED_BY_CALLBACK && quietTooLong)
            FinishTimedOut();
        else
            Finish(result, text);
    }

    // Resolving and connecting as curl's timers show them, for a fresh connection.
    void AfterRound() noexcept override
    {
        if (!outcome.Ended() && phases.AwaitsConnection()) {
            curl_off_t lookup = 0, connect = 0;
            curl_easy_getinfo(handles->easy.get(), CURLINFO_NAMELOOKUP_TIME_T, &lookup);
            curl_easy_getinfo(handles->easy.get(), CURLINFO_CONNECT_TIME_T, &connect);
            phases.TimersShow(lookup > 0, connect > 0);
        }
        Flush();
    }

    [[noreturn]] void ThrowFailure()
    {
        RaiseComplete();
        throw CInternetException(outcome.ErrorNumber(), outcome.ErrorText());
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
        bool ending = handles->pool && phases.Connected();
        if (ending)
            settings->Raise(INTERNET_STATUS_CLOSING_CONNECTION);
        Handles::Release(std::move(handles), outcome.Ended() && !outcome.Failed());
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
    return Handles::ForUrl(std::move(settings), extraHeaders);
}

std::shared_ptr<CurlTransfer::Handles>
CurlTransfer::NewFtpHandles(std::shared_ptr<CInternetSession::Settings> settings, const std::string& user,
                            const std::string& password, bool passive)
{
    GlobalInit();
    return Handles::ForFtp(std::move(settings), user, password, passive);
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
    t.PumpUntil(Impl::Until::kAnswer);
    if (!t.headersDone && !t.gotBody && t.ShouldRetryFresh()) {
        t.RetryFresh();
        t.PumpUntil(Impl::Until::kAnswer);
    }
    if (!t.headersDone && !t.gotBody && t.outcome.Failed())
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
    t.PumpUntil(Impl::Until::kEnd);
    TransferOutcome::Probe found = t.outcome.ProbeAnswer();
    if (found == TransferOutcome::Probe::kFailed)
        t.ThrowFailure();
    t.RaiseComplete();
    return found == TransferOutcome::Probe::kFound;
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
