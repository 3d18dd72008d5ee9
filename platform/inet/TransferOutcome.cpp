/*
 * Turns curl results into ERROR_INTERNET_* numbers and records how one transfer ended. End stores
 * the result, its number and a message, and does so once; Forget clears them so that a resent
 * request can end again. WorthRetrying and ProbeAnswer read what End stored. WorthRetrying is
 * false until End has run. ProbeAnswer on a fresh or forgotten outcome gives kFound, since the
 * result then holds CURLE_OK.
 */
#include "platform/inet/TransferOutcome.h"

#include <curl/curl.h>

#include "platform/inet/InternetDefs.h"

// The member defaults, Forget and Failed all use 0 for a clean end, so they agree with curl only
// while CURLE_OK is 0.
static_assert(CURLE_OK == 0);

uint32_t TransferOutcome::ErrorNumberOf(int result) noexcept
{
    // Each listed curl result maps to its nearest number; any other result, including ones this
    // switch does not name, falls to ERROR_INTERNET_INTERNAL_ERROR.
    switch (result) {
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

void TransferOutcome::End(int result, const char* why, const std::string& url) noexcept
{
    // Only the first end counts until Forget, so a second report for the same transfer leaves the
    // first result and message in place.
    if (m_ended)
        return;
    m_ended = true;
    m_result = result;
    m_errorNumber = ErrorNumberOf(result);
    if (result == CURLE_OK)
        return;
    try {
        m_errorText = std::string(why != nullptr ? why : "") + " (" + url + ")";
    } catch (...) {
    }
}

void TransferOutcome::Forget() noexcept
{
    m_ended = false;
    m_result = CURLE_OK;
    m_errorNumber = 0;
    m_errorText.clear();
}

bool TransferOutcome::WorthRetrying(bool reusedConnection, bool answered) const noexcept
{
    // A failure on a fresh connection, or one after a status line came back, is the server's own
    // answer and is not retried.
    if (!m_ended || !reusedConnection || answered)
        return false;
    // These results are the ones a kept-alive connection gives once the server has closed it or
    // left stray bytes on it. For example, CURLE_GOT_NOTHING on a reused connection before any
    // status line gives true; the same result on a new connection gives false.
    switch (m_result) {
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

TransferOutcome::Probe TransferOutcome::ProbeAnswer() const noexcept
{
    // A refusal counts as missing, like not found, so the reader reports an absent file instead of
    // throwing.
    switch (m_result) {
    case CURLE_OK:
        return Probe::kFound;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
        return Probe::kMissing;
    default:
        return Probe::kFailed;
    }
}
