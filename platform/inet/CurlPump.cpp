/*
 * Drives one attached easy handle through the multi handle in rounds: perform, collect curl's end
 * message, tell the transfer, then poll the sockets for at most kPollMilliseconds. The transfer
 * decides through Ready and EndedBeforeRound when the loop stops; a paused write is resumed at the
 * start of the next round.
 */
#include "platform/inet/CurlPump.h"

#include <curl/curl.h>

#include "platform/inet/CInternetException.h"
#include "platform/inet/InternetDefs.h"

CurlPump::CurlPump() : m_multi(curl_multi_init())
{
    if (m_multi == nullptr)
        throw CInternetException(ERROR_INTERNET_INTERNAL_ERROR, "Cannot create a transfer handle");
}

CurlPump::~CurlPump()
{
    // The easy handle must leave the multi handle before the multi handle is freed.
    Detach();
    curl_multi_cleanup(m_multi);
}

const char* CurlPump::Attach(void* easy) noexcept
{
    CURLMcode mc = curl_multi_add_handle(m_multi, easy);
    if (mc != CURLM_OK)
        return curl_multi_strerror(mc);
    m_easy = easy;
    m_paused = false;
    return nullptr;
}

void CurlPump::Detach() noexcept
{
    if (m_easy == nullptr)
        return;
    curl_multi_remove_handle(m_multi, m_easy);
    m_easy = nullptr;
    m_paused = false;
}

void CurlPump::Run(Driven& transfer) noexcept
{
    for (;;) {
        if (transfer.Ready())
            return;
        if (transfer.EndedBeforeRound())
            break;
        if (m_paused) {
            // The reader has taken what was staged: curl hands over the piece it held back.
            m_paused = false;
            CURLcode resumed = curl_easy_pause(m_easy, CURLPAUSE_CONT);
            if (resumed != CURLE_OK) {
                transfer.Ended(resumed, nullptr);
                break;
            }
            // Resuming can hand the held-back piece over at once, which may be all the reader
            // waits for.
            transfer.AfterRound();
            if (transfer.Ready())
                return;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(m_multi, &running);
        if (mc != CURLM_OK) {
            transfer.Ended(CURLE_FAILED_INIT, curl_multi_strerror(mc));
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
            // Only the end of this pump's own easy handle counts; other messages are drained and
            // dropped.
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy)
                transfer.Ended(msg->data.result, nullptr);
        }
        transfer.AfterRound();
        if (transfer.Ready())
            return;
        mc = curl_multi_poll(m_multi, nullptr, 0, kPollMilliseconds, nullptr);
        if (mc != CURLM_OK) {
            transfer.Ended(CURLE_FAILED_INIT, curl_multi_strerror(mc));
            break;
        }
    }
    // Each break lands here, so the transfer gets its last round call.
    transfer.AfterRound();
}
