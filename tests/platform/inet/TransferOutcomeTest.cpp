// What curl's result of a transfer means to its reader: the error number and message, whether
// the request is sent once more, and what a probe found.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include "platform/inet/InternetDefs.h"
#include "platform/inet/TransferOutcome.h"

namespace {

using Probe = TransferOutcome::Probe;

TEST(TransferOutcome, EachResultMeansItsErrorRetryAndProbeAnswer)
{
    struct Case
    {
        CURLcode result;
        uint32_t error;
        bool retried; // on a reused connection, before any answer
        Probe probe;
    } cases[] = {
        {CURLE_OK, 0, false, Probe::kFound},
        {CURLE_UNSUPPORTED_PROTOCOL, ERROR_INTERNET_UNRECOGNIZED_SCHEME, true, Probe::kFailed},
        {CURLE_URL_MALFORMAT, ERROR_INTERNET_INVALID_URL, false, Probe::kFailed},
        {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED, false, Probe::kFailed},
        {CURLE_COULDNT_RESOLVE_PROXY, ERROR_INTERNET_NAME_NOT_RESOLVED, false, Probe::kFailed},
        {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT, false, Probe::kFailed},
        {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT, false, Probe::kFailed},
        {CURLE_FTP_ACCEPT_TIMEOUT, ERROR_INTERNET_TIMEOUT, false, Probe::kFailed},
        {CURLE_ABORTED_BY_CALLBACK, ERROR_INTERNET_OPERATION_CANCELLED, false, Probe::kFailed},
        {CURLE_LOGIN_DENIED, ERROR_INTERNET_LOGIN_FAILURE, false, Probe::kFailed},
        {CURLE_PEER_FAILED_VERIFICATION, ERROR_INTERNET_INVALID_CA, false, Probe::kFailed},
        {CURLE_SSL_CONNECT_ERROR, ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false, Probe::kFailed},
        {CURLE_SSL_CACERT_BADFILE, ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false, Probe::kFailed},
        {CURLE_SSL_PINNEDPUBKEYNOTMATCH, ERROR_INTERNET_SECURITY_CHANNEL_ERROR, false, Probe::kFailed},
        {CURLE_RECV_ERROR, ERROR_INTERNET_CONNECTION_ABORTED, true, Probe::kFailed},
        {CURLE_SEND_ERROR, ERROR_INTERNET_CONNECTION_ABORTED, true, Probe::kFailed},
        {CURLE_GOT_NOTHING, ERROR_INTERNET_CONNECTION_ABORTED, true, Probe::kFailed},
        {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED, false, Probe::kFailed},
        {CURLE_HTTP2_STREAM, ERROR_INTERNET_CONNECTION_ABORTED, false, Probe::kFailed},
        {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_REDIRECT_FAILED, false, Probe::kFailed},
        {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE, true, Probe::kFailed},
        {CURLE_FTP_WEIRD_PASV_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE, false, Probe::kFailed},
        {CURLE_BAD_CONTENT_ENCODING, ERROR_HTTP_INVALID_SERVER_RESPONSE, false, Probe::kFailed},
        {CURLE_REMOTE_FILE_NOT_FOUND, ERROR_INTERNET_EXTENDED_ERROR, false, Probe::kMissing},
        {CURLE_REMOTE_ACCESS_DENIED, ERROR_INTERNET_EXTENDED_ERROR, false, Probe::kMissing},
        {CURLE_FTP_COULDNT_RETR_FILE, ERROR_INTERNET_EXTENDED_ERROR, false, Probe::kFailed},
        {CURLE_FTP_PORT_FAILED, ERROR_INTERNET_EXTENDED_ERROR, false, Probe::kFailed},
        {CURLE_QUOTE_ERROR, ERROR_INTERNET_EXTENDED_ERROR, false, Probe::kFailed},
        {CURLE_WRITE_ERROR, ERROR_INTERNET_INTERNAL_ERROR, false, Probe::kFailed},
        {CURLE_FAILED_INIT, ERROR_INTERNET_INTERNAL_ERROR, false, Probe::kFailed},
    };
    for (const Case& c : cases) {
        const std::string name = curl_easy_strerror(c.result);
        TransferOutcome outcome;
        outcome.End(c.result, "why", "http://a.example/f");
        EXPECT_TRUE(outcome.Ended()) << name;
        EXPECT_EQ(outcome.Failed(), c.result != CURLE_OK) << name;
        EXPECT_EQ(outcome.ErrorNumber(), c.error) << name;
        EXPECT_EQ(TransferOutcome::ErrorNumberOf(c.result), c.error) << name;
        EXPECT_EQ(outcome.ErrorText(), c.result == CURLE_OK ? "" : "why (http://a.example/f)") << name;
        EXPECT_EQ(outcome.WorthRetrying(true, false), c.retried) << name;
        EXPECT_EQ(outcome.ProbeAnswer(), c.probe) << name;
    }
}

// A failure a fresh connection might mend is retried only when the request went out on a
// kept-alive connection and nothing of an answer came back; after Forget, the second try's
// own end counts, and the first end holds until then.
TEST(TransferOutcome, RetryOnlyBeforeAnyAnswerOnAReusedConnection)
{
    TransferOutcome outcome;
    EXPECT_FALSE(outcome.WorthRetrying(true, false)); // not ended yet
    outcome.End(CURLE_GOT_NOTHING, "Empty reply from server", "http://a.example/f");
    EXPECT_TRUE(outcome.WorthRetrying(true, false));
    EXPECT_FALSE(outcome.WorthRetrying(false, false)); // a new connection failed: no better next time
    EXPECT_FALSE(outcome.WorthRetrying(true, true));   // the server answered: its answer stands

    outcome.End(CURLE_OK, nullptr, "http://a.example/f"); // ended once: a later end changes nothing
    EXPECT_TRUE(outcome.Failed());
    EXPECT_EQ(outcome.ErrorText(), "Empty reply from server (http://a.example/f)");

    outcome.Forget();
    EXPECT_FALSE(outcome.Ended());
    EXPECT_FALSE(outcome.Failed());
    EXPECT_EQ(outcome.ErrorNumber(), 0u);
    EXPECT_EQ(outcome.ErrorText(), "");
    outcome.End(CURLE_COULDNT_CONNECT, "refused", "http://a.example/f");
    EXPECT_EQ(outcome.ErrorNumber(), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(outcome.ErrorText(), "refused (http://a.example/f)");
}

} // namespace
