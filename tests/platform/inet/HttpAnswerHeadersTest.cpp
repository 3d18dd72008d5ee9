// The header lines of HTTP answers, as curl hands them over: which answer is the final one,
// and what is kept of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/inet/HttpAnswerHeaders.h"

namespace {

using Line = HttpAnswerHeaders::Line;

// Take classifies each line; a blank line ends a 1xx answer as interim and a 3xx answer with a
// Location as a redirect, while every other blank line ends the final answer.
TEST(HttpAnswerHeaders, OnlyTheFinalAnswerEndsTheHeaders)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Line> seen;
        int status;
        int64_t length;
    } cases[] = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n", "\r\n"},
         {Line::kStatus, Line::kHeader, Line::kFinal}, 200, 12},
        {"interim answer first",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 206 Partial Content\r\n", "content-LENGTH:  7 \r\n", "\r\n"},
         {Line::kStatus, Line::kInterim, Line::kStatus, Line::kHeader, Line::kFinal}, 206, 7},
        {"redirect, then its target",
         {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Content-Length: 5\r\n", "\r\n", "HTTP/1.1 404 Not Found\r\n", "\n"},
         {Line::kStatus, Line::kHeader, Line::kHeader, Line::kRedirect, Line::kStatus, Line::kFinal}, 404, -1},
        {"304 with a Location is final",
         {"HTTP/1.1 304 Not Modified\r\n", "Location: /b\r\n", "\r\n"},
         {Line::kStatus, Line::kHeader, Line::kFinal}, 304, -1},
        {"3xx without a Location is final",
         {"HTTP/1.1 301 Moved\r\n", "\r\n"},
         {Line::kStatus, Line::kFinal}, 301, -1},
        {"length that is no number",
         {"HTTP/1.0 200 OK\r\n", "Content-Length: many\r\n", "\r\n"},
         {Line::kStatus, Line::kHeader, Line::kFinal}, 200, -1},
    };
    for (const Case& c : cases) {
        HttpAnswerHeaders answer;
        std::vector<Line> seen;
        for (const std::string& line : c.lines)
            seen.push_back(answer.Take(line));
        EXPECT_EQ(seen, c.seen) << c.name;
        EXPECT_EQ(answer.StatusCode(), c.status) << c.name;
        // The header name is matched without regard to case, and blanks around the value are
        // dropped, so "  7 " reads as 7.
        EXPECT_EQ(answer.ContentLength(), c.length) << c.name;
    }
}

TEST(HttpAnswerHeaders, KeepsTheFinalAnswersHeadersAndWhereARedirectLed)
{
    HttpAnswerHeaders answer;
    for (const char* line : {"HTTP/1.1 301 Moved\r\n", "Location:  http://other/a.txt \r\n", "X-Hop: first\r\n", "\r\n"})
        answer.Take(line);
    EXPECT_EQ(answer.Location(), "http://other/a.txt");
    // After only a redirect no final answer exists yet, so the status is still 0 while the
    // Location is already kept without its blanks.
    EXPECT_EQ(answer.StatusCode(), 0);

    for (const char* line : {"HTTP/1.1 200 OK\r\n", "ETag:\t\"v2\"\r\n", "Last-Modified: Tue, 01 Oct 2024 10:00:00 GMT\r\n", "\r\n"})
        answer.Take(line);
    std::string value;
    // Find matches names without regard to case and trims blanks and tabs around the value.
    EXPECT_TRUE(answer.Find("etag", value));
    EXPECT_EQ(value, "\"v2\"");
    EXPECT_TRUE(answer.Find("LAST-MODIFIED", value));
    EXPECT_EQ(value, "Tue, 01 Oct 2024 10:00:00 GMT");
    EXPECT_FALSE(answer.Find("X-Hop", value)) << "a header of the redirect, not of the final answer";
    // Only a whole header name matches, never a prefix of one.
    EXPECT_FALSE(answer.Find("ETa", value));
}

} // namespace
