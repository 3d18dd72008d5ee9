/*
 * Fetches files over FTP with the platform's internet classes. Connect builds a session and a
 * logged-in connection, and Disconnect tears both down. FetchFile looks the file up and checks
 * whether the bytes already in the DownloadFile can be continued. It then opens the remote file at
 * that offset and appends it in 4096-byte chunks. FetchFile fails at once until Connect has
 * succeeded. The stop flag reaches the session both when it is set and on each Connect.
 */
#include "updater/transport/CFtpGrab.h"

#include <cstdio>

#include "platform/inet/CFtpConnection.h"
#include "platform/inet/CFtpFileFind.h"
#include "platform/inet/CInternetException.h"
#include "platform/inet/CInternetFile.h"
#include "platform/inet/CInternetSession.h"
#include "updater/transport/DownloadFile.h"

namespace {

constexpr unsigned kChunkBytes = 4096;

} // namespace

CFtpGrab::CFtpGrab() = default;

CFtpGrab::~CFtpGrab()
{
    Disconnect();
}

void CFtpGrab::SetServer(const std::string& site, const std::string& user, const std::string& password)
{
    m_strSite = site;
    m_strUser = user;
    m_strPassword = password;
}

void CFtpGrab::SetStopFlag(const std::atomic<bool>* flag)
{
    // The flag is kept in the base even without a session, so a later Connect passes it to the new
    // session.
    CFileFetcher::SetStopFlag(flag);
    if (m_pSession)
        m_pSession->SetAbortFlag(flag);
}

void CFtpGrab::ReportError(const char* message)
{
    char text[1025]; // at most 1024 bytes of the message
    // The message is cut at 1024 bytes before it is printed.
    std::snprintf(text, sizeof text, "%s", message);
    std::printf("ERROR!  %s\n", text);
    std::fflush(stdout);
}

bool CFtpGrab::Connect(const char* agent)
{
    QOR_CHECK_THREAD(m_thread);
    // Any earlier connection is closed first, so a failed Connect leaves no connection behind.
    Disconnect();
    try {
        m_pSession = std::make_unique<CInternetSession>(agent, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
        m_pSession->SetAbortFlag(m_pStopFlag);
        m_pConnection = m_pSession->GetFtpConnection(m_strSite.c_str(), m_strUser.c_str(), m_strPassword.c_str(),
                                                     INTERNET_INVALID_PORT_NUMBER, false);
    } catch (const CInternetException& e) {
        ReportError(e.Message().c_str());
    } catch (...) {
        // Out of memory: no connection.
    }
    // An exception or a null connection can leave the session open, so it is closed here and a
    // failure holds nothing.
    if (!m_pConnection)
        Disconnect();
    return m_pConnection != nullptr;
}

void CFtpGrab::Disconnect()
{
    if (m_pConnection)
        m_pConnection->Close();
    m_pConnection.reset();
    if (m_pSession)
        m_pSession->Close();
    m_pSession.reset();
}

bool CFtpGrab::FetchFile(const std::string& remote, DownloadFile& into, IStatusWindow* /*statusWindow*/,
                         uint32_t* fileBytes)
try {
    QOR_CHECK_THREAD(m_thread);
    if (!m_pConnection) {
        // Without a connection the partial copy is dropped, and the next attempt starts from zero.
        into.Restart();
        StoreRelaxed(fileBytes, 0);
        return false;
    }
    std::unique_ptr<CInternetFile> file;
    try {
        CFtpFileFind finder(m_pConnection.get(), 1);
        if (!finder.FindFile(remote.c_str(), INTERNET_FLAG_RELOAD)) {
            into.Restart();
            StoreRelaxed(fileBytes, 0);
            return false;
        }
        // The version of the file: its size and time, when the server tells its time.
        int64_t time = -1;
        std::string validator;
        // Without a write time the validator stays empty. A partial copy then resumes only if it
        // was also stored with an empty validator.
        if (finder.GetLastWriteTime(time))
            validator = std::to_string(finder.GetLength()) + " " + std::to_string(time);
        // The copy starts over when into cannot resume, when it came from another size or time, or
        // when it holds more than the server's file. For example, 5000 bytes held of a 4000-byte
        // file.
        if (!into.CanResume() || into.Validator() != validator || into.Size() > finder.GetLength())
            into.Restart();
        // The counter shows the bytes kept before any new byte arrives.
        StoreRelaxed(fileBytes, static_cast<uint32_t>(into.Size()));
        try {
            // The last argument is the offset to continue from. For a fresh copy it is 0, which
            // asks for the whole file.
            file = m_pConnection->OpenFile(remote.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 1, into.Size());
        } catch (const CInternetException& e) {
            // Only a refusal while resuming is retried from zero. Any other error, or a failure at
            // offset 0, goes on to the outer handler.
            if (into.Size() == 0 || e.m_dwError != ERROR_INTERNET_EXTENDED_ERROR)
                throw;
            // A server may refuse to start part way (REST): the file starts over.
            into.Restart();
            StoreRelaxed(fileBytes, 0);
            file = m_pConnection->OpenFile(remote.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 1);
        }
        // The validator is stored only once the transfer is open, tying what into holds to the
        // version now being read.
        into.SetValidator(validator);
        char chunk[kChunkBytes];
        for (;;) {
            // A read of 0 bytes ends the file.
            unsigned n = file->Read(chunk, sizeof chunk);
            if (n == 0)
                break;
            // A failed write into into ends the fetch without printing an error.
            if (!into.Append(chunk, n)) {
                file->Close();
                return false;
            }
            StoreRelaxed(fileBytes, static_cast<uint32_t>(into.Size()));
            // The shared counter grows by each chunk received. fileBytes instead follows into's
            // total, resumed bytes included.
            m_dwDownSize.fetch_add(n, std::memory_order_relaxed);
        }
        file->Close();
    } catch (const CInternetException& e) {
        // Internet errors are printed and the open file is closed. into is left as it is, so a
        // later attempt may continue from it.
        ReportError(e.Message().c_str());
        if (file)
            file->Close();
        return false;
    }
    return true;
} catch (...) {
    return false;
}
