#pragma once
// Internal to platform/inet.
#include <cstddef>
#include <vector>

// The body bytes of one transfer that have come and that its reader has not taken yet, in
// their order. curl pushes them (Offer, from its write callback); the reader pulls them
// (TakeTo, AppendTo). While the reader waits with nothing staged it lends its own buffer
// (Lend), and the bytes go straight there, saving a copy of the body. Used on one thread.
class BodyStage
{
public:
    // Unread bytes at which Offer refuses more, so that curl is paused until the reader has
    // taken them. One call of curl_multi_perform reads the socket as long as it has data, up
    // to 100 receive buffers; a stage that grows to megabytes falls out of the cache before
    // it is read, and a fast 100 MiB fetch took some 10% more processor time.
    static constexpr size_t kLimitBytes = 256 * 1024;

    // Takes all of data (n bytes): into the lent buffer first when nothing is staged, the
    // rest staged. False, with nothing taken, when kLimitBytes or more wait unread. Throws
    // bad_alloc, with nothing staged (bytes may have gone to the lent buffer).
    bool Offer(const char* data, size_t n);

    // True when staged bytes wait.
    bool HasData() const { return m_offset < m_bytes.size(); }
    // Copies up to count staged bytes to buf; returns how many.
    size_t TakeTo(void* buf, size_t count);
    // Appends up to count staged bytes to body; returns how many. When growing body throws,
    // nothing is taken.
    size_t AppendTo(std::vector<char>& body, size_t count);

    // Lends buf (room bytes) until Unlend; only while nothing is staged.
    void Lend(char* buf, size_t room);
    // Bytes put into the lent buffer since Lend.
    size_t Lent() const { return m_lentFilled; }
    void Unlend();

    // Takes over spare's memory (its bytes are dropped), and gives this stage's back, so that
    // the next transfer on the same handles does not grow a buffer again.
    void Adopt(std::vector<char>& spare);
    void GiveBack(std::vector<char>& spare);
    // Drops every byte and the memory.
    void Release();

private:
    std::vector<char> m_bytes;
    size_t m_offset = 0; // m_bytes before it were taken
    char* m_lent = nullptr;
    size_t m_lentRoom = 0;
    size_t m_lentFilled = 0;
};
