// The keyboard-capture library on a real X display: keys typed with xdotool (whatever window
// has the focus) arrive as whole codes on the library's thread; stop, restart and the device
// setting.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "keyhook/CVelKeyHook.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/RunTool.h"

// After the others: its macros (None, Bool, Status) would clash with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/XKBlib.h>

using namespace std::chrono_literals;

namespace {

// An X server of the test's own, stopped with the object.
class XvfbServer
{
public:
    // The display name once the server accepts connections, "" when it did not start in 10 s.
    std::string Start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return "";
        // The server inherits the pipe's write end and writes its display number there once
        // it accepts connections.
        m_server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (m_server->Started() && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        return number.empty() ? "" : ":" + number;
    }

    // Asks the server to end, so that it removes its lock file and socket.
    void Stop()
    {
        if (m_server)
            m_server->Terminate(std::chrono::seconds(10));
    }

private:
    std::unique_ptr<ChildProcess> m_server;
};

// A display of the test's own, so that the keys it types cannot reach the windows of other
// tests running at the same time (and theirs cannot reach it). Ended with the test program.
class OwnDisplay : public testing::Environment
{
public:
    void SetUp() override
    {
        std::string display = m_server.Start();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
    }
    void TearDown() override { m_server.Stop(); }

private:
    XvfbServer m_server;
};

testing::Environment* const ownDisplay = testing::AddGlobalTestEnvironment(new OwnDisplay);

class Sink : public IKeyboardSink
{
public:
    void OnScanCode(const char* code, uint32_t eventTime) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_codes.push_back(code);
        m_times.push_back(eventTime);
        m_threads.push_back(std::this_thread::get_id());
        pthread_getcpuclockid(pthread_self(), &m_captureClock);
        m_captureTid = ::gettid();
        if (m_bStopInside || m_bRestartInside)
            CVelKeyHook::CreateInstance().StopMaskKeyboard();
        if (m_bRestartInside)
            CVelKeyHook::CreateInstance().StartMaskKeyboard();
        m_changed.notify_all();
        if (m_bWaitForStop) // as a sink that hands the code to a thread which stops the capture
            m_bSawStop = m_changed.wait_for(lock, 3s, [&] { return m_bStoppedElsewhere; });
    }
    void OnSinkReserved() override {}

    // The codes so far, once there are n of them or after two seconds.
    std::vector<std::string> WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, 2s, [&] { return m_codes.size() >= n; });
        return m_codes;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_codes;
    std::vector<uint32_t> m_times;
    std::vector<std::thread::id> m_threads;
    clockid_t m_captureClock{}; // the library's thread's processor time
    pid_t m_captureTid = 0;
    bool m_bStopInside = false;
    bool m_bRestartInside = false;
    bool m_bWaitForStop = false;
    bool m_bStoppedElsewhere = false;
    bool m_bSawStop = false;
};

// Runs xdotool with args. It has now and then been turned away by the display ("Can't open
// display", 1 run in about 100 on a loaded machine) before sending any key: it is then tried
// again. Keys sent twice would still show, as wrong codes.
void XdoTool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    for (int attempt = 0; attempt < 3 && status != 0; ++attempt)
        status = RunTool(argv, ".");
    ASSERT_EQ(status, 0);
}

// The processor time the clock's thread has used so far.
std::chrono::nanoseconds CpuTime(clockid_t clock)
{
    timespec t{};
    EXPECT_EQ(clock_gettime(clock, &t), 0);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A number from /proc/self/status, or from the status of the process's thread tid.
long ProcStatus(const std::string& field, pid_t tid = 0)
{
    std::ifstream in(tid ? "/proc/self/task/" + std::to_string(tid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    ADD_FAILURE() << field << " not found";
    return -1;
}

// How often the thread tid has gone to sleep and been woken so far.
long WakeUps(pid_t tid)
{
    return ProcStatus("voluntary_ctxt_switches", tid);
}

void Type(const std::string& text)
{
    XdoTool({"type", "--delay", "5", text});
    XdoTool({"key", "Return"});
}

// Types text and Enter with delayMs between keys, in one burst as a scanner does.
void TypeAt(const std::string& text, int delayMs)
{
    XdoTool({"type", "--delay", std::to_string(delayMs), text + "\r"});
}

// The id of the input device called name on display, 0 when there is none.
int DeviceId(Display* display, const std::string& name)
{
    int count = 0, id = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        if (devices[i].name == name)
            id = devices[i].deviceid;
    XIFreeDeviceInfo(devices);
    return id;
}

// A keyboard of the test's own that can be unplugged and plugged in again: the XTEST keyboard of
// a master device made for it ("NAME XTEST keyboard"), whose keys this object types.
class PluggableKeyboard
{
public:
    explicit PluggableKeyboard(const std::string& name) : m_strName(name), m_pDisplay(XOpenDisplay(nullptr))
    {
        int major = 2, minor = 2;
        if (m_pDisplay && XIQueryVersion(m_pDisplay, &major, &minor) == Success)
            PlugIn();
    }
    ~PluggableKeyboard()
    {
        if (m_pDisplay) {
            Unplug();
            XCloseDisplay(m_pDisplay);
        }
    }
    PluggableKeyboard(const PluggableKeyboard&) = delete;
    PluggableKeyboard& operator=(const PluggableKeyboard&) = delete;

    // A new device, under the ids the display has free.
    void PlugIn()
    {
        XIAddMasterInfo add{XIAddMaster, const_cast<char*>(m_strName.c_str()), True, True};
        XIChangeHierarchy(m_pDisplay, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
        XSync(m_pDisplay, False);
        // This connection's XTEST keys come from the new master's XTEST keyboard.
        XISetClientPointer(m_pDisplay, None, Find(m_strName + " pointer"));
        XSync(m_pDisplay, False);
    }

    void Unplug()
    {
        if (int master = Find(m_strName + " keyboard")) {
            XIRemoveMasterInfo remove{XIRemoveMaster, master, XIFloating, 0, 0};
            XIChangeHierarchy(m_pDisplay, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
            XSync(m_pDisplay, False);
        }
    }

    // Types digits and Enter, back to back.
    void Type(const std::string& digits)
    {
        for (char c : digits + "\r") {
            KeySym sym = c == '\r' ? XK_Return : XK_0 + (c - '0');
            KeyCode key = XKeysymToKeycode(m_pDisplay, sym);
            XTestFakeKeyEvent(m_pDisplay, key, True, CurrentTime);
            XTestFakeKeyEvent(m_pDisplay, key, False, CurrentTime);
        }
        XSync(m_pDisplay, False);
    }

private:
    int Find(const std::string& name) { return DeviceId(m_pDisplay, name); }

    std::string m_strName;
    Display* m_pDisplay;
};

class KeyCapture : public testing::Test
{
protected:
    void SetUp() override
    {
        hook.SetKeyCallBackSink(&sink);
        hook.SetCaptureDevice("");
        hook.SetScanTiming(0, 1);
    }
    void TearDown() override
    {
        hook.StopMaskKeyboard();
        hook.SetKeyCallBackSink(nullptr);
    }
    CVelKeyHook& hook = CVelKeyHook::CreateInstance();
    Sink sink;
};

TEST_F(KeyCapture, TypedCodesArriveWholeOnTheLibrarysThread)
{
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("123");
    Type("A-b$7");
    EXPECT_EQ(sink.WaitFor(2), (std::vector<std::string>{"123\r\n", "A-b$7\r\n"}));
    EXPECT_NE(sink.m_threads.at(0), std::this_thread::get_id());
    EXPECT_NE(sink.m_times.at(0), 0u);
    EXPECT_EQ(&CVelKeyHook::CreateInstance(), &hook); // always the same object
}

TEST_F(KeyCapture, StopsFromInsideTheCallbackAndStartsAgain)
{
    hook.StopMaskKeyboard(); // nothing runs: nothing happens
    sink.m_bStopInside = true;
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("11");
    EXPECT_EQ(sink.WaitFor(1).size(), 1u);
    Type("22"); // capture is off now
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.WaitFor(2).size(), 1u);

    sink.m_bStopInside = false;
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("33");
    EXPECT_EQ(sink.WaitFor(2), (std::vector<std::string>{"11\r\n", "33\r\n"}));
}

// Stopped and started again inside the callback (both allowed there), the capture rests until
// the next key and still delivers it.
TEST_F(KeyCapture, RestartedInsideTheCallbackRestsUntilTheNextCode)
{
    sink.m_bRestartInside = true;
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("11");
    ASSERT_EQ(sink.WaitFor(1).size(), 1u);
    clockid_t capture;
    pid_t tid;
    {
        std::lock_guard<std::mutex> lock(sink.m_lock);
        capture = sink.m_captureClock;
        tid = sink.m_captureTid;
    }
    std::chrono::nanoseconds before = CpuTime(capture);
    long wakeUps = WakeUps(tid);
    std::this_thread::sleep_for(2s); // the idle time measured
    EXPECT_LT(CpuTime(capture) - before, 200ms);
    EXPECT_LE(WakeUps(tid) - wakeUps, 1) << "the capture woke while no key came";

    Type("22");
    EXPECT_EQ(sink.WaitFor(2), (std::vector<std::string>{"11\r\n", "22\r\n"}));
}

// A sink waiting for the thread that stops the capture (the client's hand-over to its window
// thread, which stops the capture on coming back) must not wait for ever: the stop returns
// while the code is being delivered, and the capture has ended once the callback returns.
TEST_F(KeyCapture, StopFromAnotherThreadDuringTheCallbackReturns)
{
    sink.m_bWaitForStop = true;
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("77");
    ASSERT_EQ(sink.WaitFor(1).size(), 1u);
    hook.StopMaskKeyboard();
    {
        std::lock_guard<std::mutex> lock(sink.m_lock);
        sink.m_bStoppedElsewhere = true;
    }
    sink.m_changed.notify_all();
    Type("88");
    std::this_thread::sleep_for(300ms);
    std::lock_guard<std::mutex> lock(sink.m_lock);
    EXPECT_TRUE(sink.m_bSawStop);
    EXPECT_EQ(sink.m_codes.size(), 1u);
}

// The display going away ends the capture's thread, and the program goes on; a later start on a
// display that is there captures again.
TEST_F(KeyCapture, EndsQuietlyWhenTheDisplayGoesAway)
{
    const std::string own = getenv("DISPLAY");
    const long threads = ProcStatus("Threads");
    {
        XvfbServer lost;
        std::string display = lost.Start();
        ASSERT_FALSE(display.empty());
        setenv("DISPLAY", display.c_str(), 1);
        int started = hook.StartMaskKeyboard();
        setenv("DISPLAY", own.c_str(), 1);
        ASSERT_EQ(started, 1);
        EXPECT_EQ(ProcStatus("Threads"), threads + 1);
    }
    for (int i = 0; i < 500 && ProcStatus("Threads") > threads; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ProcStatus("Threads"), threads) << "the capture's thread goes on without its display";

    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("55");
    EXPECT_EQ(sink.WaitFor(1), (std::vector<std::string>{"55\r\n"}));
}

// With a burst rule set, keys typed as a person types them and codes too short never arrive.
TEST_F(KeyCapture, TakesOnlyBurstsOfTheSetLength)
{
    hook.SetScanTiming(100, 3);
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    TypeAt("123", 5);
    TypeAt("456", 300);
    TypeAt("78", 5);
    TypeAt("901", 5);
    EXPECT_EQ(sink.WaitFor(2), (std::vector<std::string>{"123\r\n", "901\r\n"}));
}

TEST_F(KeyCapture, CapturesOnlyTheNamedDevice)
{
    hook.SetCaptureDevice("no such scanner");
    EXPECT_EQ(hook.StartMaskKeyboard(), 0);

    // xdotool types through the display's test device.
    hook.SetCaptureDevice("Virtual core XTEST keyboard");
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    Type("456");
    EXPECT_EQ(sink.WaitFor(1), (std::vector<std::string>{"456\r\n"}));
}

// A named scanner's keys are withheld from the focused window of another program (here xev's,
// under the pointer) while the capture runs, and reach it again once the capture has stopped.
TEST_F(KeyCapture, WithholdsTheNamedDevicesKeysFromOtherPrograms)
{
    std::string seen;
    std::thread xev([&] { RunTool({"xev", "-event", "keyboard", "-geometry", "640x480+0+0"}, ".", &seen); });
    XdoTool({"search", "--sync", "--onlyvisible", "--name", "^Event Tester$"});
    hook.SetCaptureDevice("Virtual core XTEST keyboard");
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    TypeAt("123", 5);
    EXPECT_EQ(sink.WaitFor(1), (std::vector<std::string>{"123\r\n"}));
    hook.StopMaskKeyboard();
    TypeAt("4", 5);
    // Keys arrive in order: once xev has the 4, it would have had the others before it.
    XdoTool({"search", "--name", "^Event Tester$", "windowkill"});
    xev.join();
    EXPECT_NE(seen.find("(keysym 0x34, 4)"), std::string::npos) << seen;
    for (const char* key : {"(keysym 0x31, 1)", "(keysym 0x32, 2)", "(keysym 0x33, 3)"})
        EXPECT_EQ(seen.find(key), std::string::npos) << key;
}

// The display takes a grab back from a program that dies holding it: a client that crashes in
// the notification area leaves the scanner typing for the others.
TEST_F(KeyCapture, TheGrabEndsWithItsProgram)
{
    const char* xtest = "Virtual core XTEST keyboard";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) { // a program capturing from the named device until it is killed
        CVelKeyHook& capture = CVelKeyHook::CreateInstance();
        capture.SetKeyCallBackSink(nullptr);
        capture.SetCaptureDevice(xtest);
        char started = capture.StartMaskKeyboard() == 1 ? '1' : '0';
        (void)!::write(ready[1], &started, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    ASSERT_GT(child, 0);
    char started = 0;
    pollfd p{ready[0], POLLIN, 0};
    bool answered = ::poll(&p, 1, 10000) > 0 && ::read(ready[0], &started, 1) == 1;
    ::close(ready[0]);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int device = DeviceId(display, xtest);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{device, sizeof bits, bits};
    auto grab = [&] {
        Status status = XIGrabDevice(display, device, DefaultRootWindow(display), CurrentTime, None,
                                     XIGrabModeAsync, XIGrabModeAsync, False, &mask);
        if (status == Success)
            XIUngrabDevice(display, device, CurrentTime);
        XSync(display, False);
        return status;
    };
    Status whileRunning = grab();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    Status afterwards = grab();
    for (int i = 0; i < 500 && afterwards != Success; ++i) { // the display sees the end soon after
        std::this_thread::sleep_for(10ms);
        afterwards = grab();
    }
    XCloseDisplay(display);
    ASSERT_TRUE(answered && started == '1');
    EXPECT_EQ(whileRunning, AlreadyGrabbed);
    EXPECT_EQ(afterwards, Success);
}

// A scanner that another program holds already: the capture goes on without the grab.
TEST_F(KeyCapture, CapturesAScannerHeldByAnotherProgram)
{
    const char* xtest = "Virtual core XTEST keyboard";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int device = DeviceId(display, xtest);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{device, sizeof bits, bits};
    ASSERT_EQ(XIGrabDevice(display, device, DefaultRootWindow(display), CurrentTime, None, XIGrabModeAsync,
                           XIGrabModeAsync, False, &mask),
              Success);
    XSync(display, False);
    hook.SetCaptureDevice(xtest);
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    TypeAt("246", 5);
    EXPECT_EQ(sink.WaitFor(1), (std::vector<std::string>{"246\r\n"}));
    XCloseDisplay(display);
}

// A lock that a program sets while the capture runs (as a desktop's layout or Num Lock switcher
// does, with no key) counts from then on, as it does for the focused window.
TEST_F(KeyCapture, FollowsLocksSetWhileItRuns)
{
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    TypeAt("cd", 5);
    ASSERT_EQ(sink.WaitFor(1).size(), 1u); // runs, with the display's state as it was
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
    XSync(display, False);
    TypeAt("ab", 5);
    std::vector<std::string> codes = sink.WaitFor(2);
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
    XCloseDisplay(display);
    EXPECT_EQ(codes, (std::vector<std::string>{"cd\r\n", "AB\r\n"}));
}

// A named scanner unplugged and plugged in again (a new device of the same name) is found again
// while the capture runs.
TEST_F(KeyCapture, FindsTheNamedScannerAgainWhenPluggedInAgain)
{
    PluggableKeyboard scanner("Test Scanner");
    hook.SetCaptureDevice("Test Scanner XTEST keyboard");
    hook.SetScanTiming(0, 3); // a code cut short by the change is no code
    ASSERT_EQ(hook.StartMaskKeyboard(), 1);
    scanner.Type("123");
    ASSERT_EQ(sink.WaitFor(1), (std::vector<std::string>{"123\r\n"}));
    scanner.Unplug();
    PluggableKeyboard keyboard("Test Keyboard"); // takes the ids set free
    scanner.PlugIn();
    // Codes typed before the capture has seen the change are lost: typed until one arrives.
    std::vector<std::string> codes;
    for (int attempt = 0; attempt < 10 && codes.size() < 2; ++attempt) {
        scanner.Type("456");
        codes = sink.WaitFor(2);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"123\r\n", "456\r\n"}));
}

} // namespace
