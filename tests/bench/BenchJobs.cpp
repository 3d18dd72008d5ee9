/*
 * Runs one benchmark job named by its first argument and turns the outcome into an exit status: 2
 * for a missing or wrong argument list, 1 when the job fails and 0 when it succeeds. Grab fetches
 * URLs through one CWebGrab session and checks their total size. Engine drives a CMyDireVadir run
 * from the list comparison to its end, polling its status under a time limit. Pack builds a new
 * pack from files read one at a time. Every failure is reported on stderr.
 */
#include "tests/bench/BenchJobs.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "updater/engine/CMyDireVadir.h"
#include "updater/engine/StatusRecords.h"
#include "updater/transport/CWebGrab.h"
#include "updater/transport/DownloadFile.h"
#include "updater/transport/LibInterface.h"

namespace {

// A run that has not ended by then is a failure, not a figure.
constexpr auto kEngineLimit = std::chrono::seconds(240);

struct EngineDeleter
{
    // The engine is ended through Release rather than delete, and unique_ptr calls this on every
    // return.
    void operator()(CMyDireVadir* e) const { e->Release(); }
};

} // namespace

int BenchJobs::Run(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "no job given\n");
        return 2;
    }
    // Each job sees its arguments without the job name.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "grab")
        return Grab(rest);
    if (args[0] == "engine")
        return Engine(rest);
    if (args[0] == "pack")
        return Pack(rest);
    std::fprintf(stderr, "unknown job %s\n", args[0].c_str());
    return 2;
}

int BenchJobs::Grab(const std::vector<std::string>& args)
{
    if (args.size() < 3)
        return 2;
    const uint64_t expected = std::stoull(args[0]);
    const std::string& folder = args[1];
    CWebGrab grab;
    if (!grab.OpenSession(nullptr)) {
        std::fprintf(stderr, "grab: no session\n");
        return 1;
    }
    uint64_t total = 0;
    for (size_t i = 2; i < args.size(); ++i) {
        // Each file is named after its argument's index, so the first URL goes to DIR/2.
        DownloadFile copy(folder + "/" + std::to_string(i));
        uint32_t counter = 0;
        // A fetch counts only when both the download and its commit succeed; the first failure
        // ends the job and prints the grab's last status.
        if (!grab.FetchFile(args[i], copy, nullptr, &counter) || !copy.Commit(ReplacingFile::Durability::Started)) {
            std::fprintf(stderr, "grab: %s failed: %s\n", args[i].c_str(), grab.GetLastStatus().c_str());
            return 1;
        }
        // The sizes of all files are summed and must equal EXPECTED_BYTES exactly.
        total += copy.Size();
    }
    if (total != expected) {
        std::fprintf(stderr, "grab: %llu bytes instead of %llu\n", static_cast<unsigned long long>(total),
                     static_cast<unsigned long long>(expected));
        return 1;
    }
    return 0;
}

int BenchJobs::Engine(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return 2;
    // Made before the engine, so that they outlive its thread.
    std::mutex endLock;
    std::condition_variable endSignal;
    bool ended = false;
    std::unique_ptr<CMyDireVadir, EngineDeleter> engine(
        CMyDireVadir::CreateInstance("direvadir.ini", false, args[0].c_str(), "direvadir.list", "filelist_000.txt",
                                     "direvadir.html", "", "", ""));
    if (!engine) {
        std::fprintf(stderr, "engine: not created\n");
        return 1;
    }
    if (!engine->DownLoadFileList()) {
        std::fprintf(stderr, "engine: the list comparison found nothing to fetch\n");
        return 1;
    }
    // The callback is set before BeginDown, so an early end of the run is not missed. The flag is
    // written under endLock, which the waiting loop also holds.
    engine->SetRunEndedCallback([&] {
        std::lock_guard<std::mutex> lock(endLock);
        ended = true;
        endSignal.notify_one();
    });
    // A started run is reported by BeginDown returning 1; any other value fails the job.
    if (engine->BeginDown() != 1) {
        std::fprintf(stderr, "engine: the run did not start\n");
        return 1;
    }
    tagDownLoadStatus status{};
    const auto deadline = std::chrono::steady_clock::now() + kEngineLimit;
    for (;;) {
        // The status is read on every pass, so the loop ends on kFinished or kFailed even without
        // the signal; the wait only bounds each pass to 100 ms.
        engine->GetDownLoadStatus(&status);
        if (status.nStatus == CMyDireVadir::kFinished || status.nStatus == CMyDireVadir::kFailed)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // Past the 240 s limit the engine thread is ended before the failure is reported.
            engine->EndThread();
            std::fprintf(stderr, "engine: the run did not end in time\n");
            return 1;
        }
        // Waits as the dialog does: until the engine says that the run ended.
        std::unique_lock<std::mutex> lock(endLock);
        endSignal.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; });
    }
    if (status.nStatus != CMyDireVadir::kFinished) {
        std::fprintf(stderr, "engine: the run failed: %s\n", status.szStatusText);
        return 1;
    }
    // The engine's byte count is written to received-bytes in the current directory.
    std::ofstream("received-bytes") << engine->GetDownSize();
    return 0;
}

int BenchJobs::Pack(const std::vector<std::string>& args)
{
    if (args.size() < 3)
        return 2;
    CPackRecord* pack = OpenZip(args[0].c_str(), args[1].c_str());
    if (pack == nullptr) {
        std::fprintf(stderr, "pack: cannot open %s\n", args[0].c_str());
        return 1;
    }
    std::vector<char> content; // one file at a time; the pack keeps its own copies
    for (size_t i = 2; i < args.size(); ++i) {
        // Opened at the end, so tellg gives the file's size for the buffer before seekg rewinds.
        std::ifstream in(args[i], std::ios::binary | std::ios::ate);
        if (!in) {
            std::fprintf(stderr, "pack: cannot read %s\n", args[i].c_str());
            // Every failure after OpenZip closes the pack with false.
            CloseZip(pack, false);
            return 1;
        }
        content.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        if (!in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
            std::fprintf(stderr, "pack: cannot read %s\n", args[i].c_str());
            CloseZip(pack, false);
            return 1;
        }
        // Each file is stored under the path given as its argument, with its size narrowed to 32
        // bits.
        AddZipFile(pack, args[i].c_str(), content.data(), static_cast<uint32_t>(content.size()));
    }
    // CloseZip receives the rebuild's result, so a failed rebuild closes the pack as a failed read
    // does.
    const bool rebuilt = RebuildZip(pack);
    CloseZip(pack, rebuilt);
    if (!rebuilt) {
        std::fprintf(stderr, "pack: the rebuild failed\n");
        return 1;
    }
    return 0;
}
