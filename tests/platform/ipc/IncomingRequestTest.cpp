// A request as its bytes come in, however the connection cuts them up, and what the window
// then gets: only messages safe from outside, with nothing of the sender's pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ipc/IncomingRequest.h"

namespace {

using Progress = IncomingRequest::Progress;

// Lays down the header's raw bytes first, then fills the data with i * 13 + 1 cut to a byte (1,
// 14, 27, ...), which differs at each of any 256 consecutive positions, so a dropped, doubled or
// misplaced byte shows in the comparison.
std::vector<unsigned char> Frame(const ipc::RequestHeader& head, size_t dataBytes)
{
    std::vector<unsigned char> bytes(sizeof head + dataBytes);
    std::memcpy(bytes.data(), &head, sizeof head);
    for (size_t i = 0; i < dataBytes; ++i)
        bytes[sizeof head + i] = static_cast<unsigned char>(i * 13 + 1);
    return bytes;
}

// Feeds bytes in pieces of at most chunk; the progress after each piece, and how many bytes
// the request took before it stopped waiting.
Progress Feed(IncomingRequest& request, const std::vector<unsigned char>& bytes, size_t chunk, size_t& taken)
{
    taken = 0;
    // Starting from Current means a request that has already stopped waiting takes nothing; the
    // loop also ends when the bytes run out, which leaves Waiting for a frame cut short.
    Progress progress = request.Current();
    while (progress == Progress::Waiting && taken < bytes.size()) {
        size_t want = 0;
        // Room reports through want how many bytes the request can take next, and while it waits
        // there must be room for at least one.
        unsigned char* room = request.Room(want);
        EXPECT_GT(want, 0u);
        // Each piece is the smallest of the request's room, the chunk and what remains, so with
        // chunk 1 and 300 data bytes every byte comes in its own Received call.
        size_t n = std::min({want, chunk, bytes.size() - taken});
        std::memcpy(room, bytes.data() + taken, n);
        taken += n;
        progress = request.Received(n);
    }
    return progress;
}

// The trailing 5, 6 and 7 differ from one another, so the window test can tell which reaches the
// window as wParam (5) and lParam (6).
ipc::RequestHeader Head(UINT message, uint32_t cbData = 0, uint32_t flags = 0)
{
    return ipc::RequestHeader{ipc::kRequestMagic, flags, message, cbData, 5, 6, 7};
}

TEST(IncomingRequest, FramesCompleteOrBreakWhereverTheBytesAreCut)
{
    // Broken is expected for a reply's magic, an unknown flag bit, data bytes on a message other
    // than WM_COPYDATA, or a size over kMaxCopyData; missing trims that many bytes off the end, so
    // the frame stays incomplete.
    struct Case
    {
        const char* what;
        ipc::RequestHeader head;
        size_t dataBytes; // after the header
        Progress expected;
        size_t missing = 0; // bytes of the frame that never come
    } cases[] = {
        {"a plain message", Head(WM_USER + 1), 0, Progress::Complete},
        {"posted", Head(WM_CLOSE, 0, ipc::kFlagPosted), 0, Progress::Complete},
        {"copy data", Head(WM_COPYDATA, 300), 300, Progress::Complete},
        {"copy data, code only", Head(WM_COPYDATA, 0), 0, Progress::Complete},
        {"copy data, bytes still to come", Head(WM_COPYDATA, 300), 300, Progress::Waiting, 1},
        {"header still to come", Head(WM_USER), 0, Progress::Waiting, 1},
        {"not a request", {ipc::kReplyMagic, 0, WM_USER, 0, 0, 0, 0}, 0, Progress::Broken},
        {"unknown flag", Head(WM_USER, 0, 2), 0, Progress::Broken},
        {"bytes with another message", Head(WM_USER, 4), 4, Progress::Broken},
        {"too many bytes", Head(WM_COPYDATA, ipc::kMaxCopyData + 1), 0, Progress::Broken},
    };
    for (const Case& c : cases) {
        // Byte by byte; seven at a time, so pieces need not end where the header does; and up to 1
        // MiB, so the frame comes in as few pieces as Room allows.
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(chunk));
            // dataBytes, not cbData, sizes the frame: the oversized case sends only its header,
            // since the request must give up before reading any data.
            std::vector<unsigned char> bytes = Frame(c.head, c.dataBytes);
            bytes.resize(bytes.size() - c.missing);
            IncomingRequest request;
            size_t taken = 0;
            EXPECT_EQ(Feed(request, bytes, chunk, taken), c.expected);
            EXPECT_EQ(request.Current(), c.expected);
            // A broken request is known as soon as its header is in, before any bytes.
            EXPECT_EQ(taken, c.expected == Progress::Broken ? sizeof(ipc::RequestHeader) : bytes.size());
        }
    }
}

TEST(IncomingRequest, WindowGetsOnlyWhatIsSafeAndNoPointerOfTheSender)
{
    struct Call
    {
        Call(bool p, UINT m, WPARAM w, LPARAM l) : posted(p), message(m), wParam(w), lParam(l) {}
        bool posted;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        std::vector<unsigned char> bytes;
        uintptr_t code = 0;
        bool nullBlock = false;
    };
    struct Case
    {
        const char* what;
        ipc::RequestHeader head;
        bool reaches;
        uint32_t delivered;
        int64_t result;
        WPARAM wParam; // as the window sees them
        LPARAM lParam;
        // What post returns; FALSE stands for a full queue and must leave delivered at 0.
        BOOL postAnswer = TRUE;
        bool handlerThrows = false;
    } cases[] = {
        {"private message", Head(WM_USER + 3), true, 1, 42, 5, 6},
        {"last private message", Head(0xBFFF), true, 1, 42, 5, 6},
        {"system's private message", Head(0xC000), false, 0, 0, 0, 0},
        {"painting", Head(0x000F), false, 0, 0, 0, 0},
        {"window operation", Head(kWindowOpMessage), true, 1, 42, 5, 6},
        {"command: no control", Head(WM_COMMAND), true, 1, 42, 5, 0},
        {"close, posted", Head(WM_CLOSE, 0, ipc::kFlagPosted), true, 1, 0, 5, 6},
        {"posted to a full queue", Head(WM_USER, 0, ipc::kFlagPosted), true, 0, 0, 5, 6, FALSE},
        {"copy data, posted", Head(WM_COPYDATA, 0, ipc::kFlagPosted), false, 0, 0, 0, 0},
        {"copy data", Head(WM_COPYDATA, 3), true, 1, 42, 0, 0},
        {"copy data, code only", Head(WM_COPYDATA, 0), true, 1, 42, 0, 0},
        {"handler throws", Head(WM_USER), true, 0, 0, 5, 6, TRUE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IncomingRequest request;
        size_t taken = 0;
        std::vector<unsigned char> bytes = Frame(c.head, c.head.cbData);
        ASSERT_EQ(Feed(request, bytes, bytes.size(), taken), Progress::Complete);

        std::vector<Call> calls;
        WindowRegistry::Endpoint window;
        window.send = [&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            Call call(false, message, wParam, lParam);
            if (message == WM_COPYDATA) {
                const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
                const auto* p = static_cast<const unsigned char*>(cds->lpData);
                call.bytes.assign(p, p + (p ? cds->cbData : 0));
                call.code = cds->dwData;
                call.nullBlock = p == nullptr;
                // The block's address is made on the receiving side and differs from run to run,
                // so it is kept as 0; the copied contents are what the test compares.
                call.lParam = 0;
            }
            calls.push_back(call);
            // Thrown after the call is recorded, so the window counts as reached, while Deliver
            // must still return a reply with delivered 0 and result 0.
            if (c.handlerThrows)
                throw std::runtime_error("handler");
            // Every send answers 42, so a result of 42 in the reply shows that send's return came
            // back; posted calls report 0.
            return 42;
        };
        window.post = [&](UINT message, WPARAM wParam, LPARAM lParam) -> BOOL {
            calls.emplace_back(true, message, wParam, lParam);
            return c.postAnswer;
        };
        ipc::Reply reply = request.Deliver(window);
        EXPECT_EQ(reply.magic, ipc::kReplyMagic);
        EXPECT_EQ(reply.delivered, c.delivered);
        EXPECT_EQ(reply.result, c.result);
        ASSERT_EQ(calls.size(), c.reaches ? 1u : 0u);
        if (!c.reaches)
            continue;
        const Call& call = calls[0];
        EXPECT_EQ(call.posted, (c.head.flags & ipc::kFlagPosted) != 0);
        EXPECT_EQ(call.message, c.head.message);
        EXPECT_EQ(call.wParam, c.wParam);
        EXPECT_EQ(call.lParam, c.lParam);
        if (c.head.message == WM_COPYDATA) {
            EXPECT_EQ(call.code, c.head.dwData);
            EXPECT_EQ(call.bytes, std::vector<unsigned char>(bytes.begin() + sizeof c.head, bytes.end()));
            // With cbData 0 the window gets a null lpData rather than an empty block, and the code
            // in dwData still arrives.
            EXPECT_EQ(call.nullBlock, c.head.cbData == 0);
        }
    }
}

} // namespace
