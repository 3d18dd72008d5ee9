#pragma once
// Internal to platform/inet.

// A curl multi handle and the loop that drives one easy handle through it on the calling
// thread: curl reads and writes what the sockets allow (calling the easy handle's
// callbacks), the pump waits for the sockets between rounds (at most kPollMilliseconds,
// so that the transfer can look at its abort flag), and tells the transfer of each round
// and of the easy handle's end. The multi handle keeps the connections of the easy handles
// it drove (a session's go back to its pool, see CurlPool). Held by a transfer's handles
// (CurlHandles) and used by the transfer on its reader's thread, one easy handle at a
// time. The constructor throws CInternetException when the multi handle cannot be made;
// nothing else throws.
class CurlPump
{
public:
    // The transfer the pump drives. Called on the pump's thread, never from inside curl.
    // Nothing throws.
    class Driven
    {
    public:
        // True when the pump is to return: the transfer has ended, or holds what its
        // reader waits for.
        virtual bool Ready() noexcept = 0;
        // Asked before each round: true when the transfer has ended itself (it was
        // cancelled, or nothing came for too long); the pump stops.
        virtual bool EndedBeforeRound() noexcept = 0;
        // curl ended the transfer with result (a CURLcode); text replaces curl's own
        // message when not null.
        virtual void Ended(int result, const char* text) noexcept = 0;
        // After each round and when the pump stops.
        virtual void AfterRound() noexcept = 0;

    protected:
        ~Driven() = default;
    };

    // Longest wait for the sockets without asking the transfer.
    static constexpr int kPollMilliseconds = 100;

    CurlPump();
    // Takes the easy handle out first when it is still in.
    ~CurlPump();
    CurlPump(const CurlPump&) = delete;
    CurlPump& operator=(const CurlPump&) = delete;

    // Puts easy (a CURL*, its options set) into the multi handle for a transfer. Returns
    // null, or curl's reason when it cannot.
    const char* Attach(void* easy) noexcept;
    // Takes the easy handle out again; the transfer ends there if it had not.
    void Detach() noexcept;

    // Called by the easy handle's write callback when it pauses curl (the reader has not
    // taken what came yet): the next round first lets curl hand over what it held back.
    void NotePaused() noexcept { m_paused = true; }

    // Drives the attached easy handle until transfer.Ready() or the transfer has ended.
    void Run(Driven& transfer) noexcept;

private:
    void* m_multi;           // a CURLM*
    void* m_easy = nullptr;  // the CURL* in m_multi; null when none is
    bool m_paused = false;
};
