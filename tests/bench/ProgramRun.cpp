/*
 * Prepares a fresh program folder under the work folder, runs the updater there through
 * MeasuredRun with its standard output captured in a log file, and turns the log's time-stamped
 * diagnostic lines into a Timeline. Run copies the updater and packs.ini, writes config.ini and a
 * client script that records the system clock in a marker file. With expectClient, the run is cut
 * once the marker is non-empty, and its end is taken from the marker. FindLine extracts a line's
 * time of day; ReadTimeline converts those stamps to milliseconds from the fork, which MsOfDay
 * expresses in the same units. The folder and log are removed only after a successful run.
 */
#include "tests/bench/ProgramRun.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "updater/app/UpdaterLog.h"
#include "updater/engine/EngineLog.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramFolder = "program";
constexpr const char* kLogName = "updater.log";
constexpr const char* kMarkerName = "client-started";
constexpr auto kLimit = std::chrono::seconds(120);

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Milliseconds since local midnight, as the diagnostics' time stamps count.
double MsOfDay(std::chrono::system_clock::time_point t)
{
    // Whole seconds give the local hour, minute and second; the sub-second part is what remains
    // after subtracting those whole seconds, e.g. 13:05:07.250 gives ((13*60+5)*60+7)*1000+250 =
    // 47107250.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double fraction =
        std::chrono::duration<double, std::milli>(t - std::chrono::system_clock::from_time_t(seconds)).count();
    return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 + fraction;
}

// Fills the timeline from the updater's diagnostics; false when a line is missing.
bool ReadTimeline(const std::string& log, double forkMs, double endMs, bool downloaded,
                  ProgramRun::Timeline& t)
{
    std::string runText;
    const double config = ProgramRun::FindLine(log, UpdaterLog::kConfig);
    const double list = ProgramRun::FindLine(log, EngineLog::kListFetched);
    if (config < 0 || list < 0)
        return false;
    // Across midnight the stamps start again from 0.
    auto since = [&](double stamp) { return stamp >= forkMs - 1000 ? stamp - forkMs : stamp + 86400000.0 - forkMs; };
    t.startup = since(config);
    // The list line's time is counted from the fork, so the start-up share is subtracted to leave
    // only the list's own time.
    t.list = since(list) - t.startup;
    t.total = endMs;
    if (!downloaded)
        return true;
    const double runEnd = ProgramRun::FindLine(log, EngineLog::kRunEnded, &runText);
    const double module = ProgramRun::FindLine(log, UpdaterLog::kModule);
    long long runMs = 0, transfer = 0, writing = 0, install = 0, finish = 0;
    // All five numbers must parse, or the timeline counts as incomplete.
    if (runEnd < 0 || module < 0 ||
        std::sscanf(runText.c_str(),
                    "run ended in %lld ms: transfer %lld ms, writing and syncing %lld ms, install %lld ms, "
                    "finish %lld ms",
                    &runMs, &transfer, &writing, &install, &finish) != 5)
        return false;
    // Going back runMs from the run's end gives the run's start; e.g. an end at 2500 with runMs
    // 2000, startup 300 and list 150 leaves 50 ms.
    t.handover = since(runEnd) - static_cast<double>(runMs) - t.startup - t.list;
    t.transfer = static_cast<double>(transfer);
    t.writing = static_cast<double>(writing);
    t.install = static_cast<double>(install);
    // Finish is taken as the remainder, so the four phases always add up to runMs.
    t.finish = static_cast<double>(runMs - transfer - writing - install);
    t.pollWait = since(module) - since(runEnd);
    t.clientStart = endMs - since(module);
    return true;
}

} // namespace

double ProgramRun::FindLine(const std::string& log, const char* prefix, std::string* text)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("-DEBUG: ");
        if (at == std::string::npos)
            continue;
        int h = 0, m = 0, s = 0, ms = 0, used = 0;
        // The eight characters skipped are "-DEBUG: ". Because %n stores nothing when matching
        // stops early, used stays 0 unless the whole stamp and its ": " matched.
        if (std::sscanf(line.c_str() + at + 8, "%d:%d:%d.%d: %n", &h, &m, &s, &ms, &used) != 4 || used == 0)
            continue;
        const char* rest = line.c_str() + at + 8 + used;
        if (std::strncmp(rest, prefix, std::strlen(prefix)) != 0)
            continue;
        if (text)
            *text = rest;
        return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
    }
    return -1;
}

ProgramRun::ProgramRun(std::string updater, std::string packs, std::string work)
    : m_updater(std::move(updater)), m_packs(std::move(packs)), m_work(std::move(work))
{
}

bool ProgramRun::SetUpEnvironment(const std::string& runtime)
{
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

ProgramRun::Result ProgramRun::Run(const std::string& urlRoot, const std::string& localList, bool expectClient) const
{
    Result result;
    const std::string folder = m_work + "/" + kProgramFolder;
    const std::string marker = m_work + "/" + kMarkerName;
    const std::string log = m_work + "/" + kLogName;
    std::error_code ec;
    // A marker left from an earlier run would satisfy the done check at once, so it is removed
    // first.
    fs::remove_all(folder, ec);
    fs::remove(marker, ec);
    fs::create_directories(folder);
    // These calls take no error_code, so a failure throws out of Run; copy_file also throws when
    // the target exists, which the removal above prevents.
    fs::copy_file(m_updater, folder + "/QorUpdate");
    fs::copy_file(m_packs, folder + "/packs.ini");
    WriteFile(folder + "/config.ini", "[info]\r\nupdateWebAddress=" + urlRoot + "\r\n");
    if (!localList.empty())
        fs::copy_file(localList, folder + "/direvadir.list");
    // The client: notes when it was started (the system clock, in one write; the smallest
    // shell and one tool start in a few milliseconds), and ends.
    const std::string client = folder + "/QorWebClient";
    // Because of exec, the process started as the client becomes date, which writes
    // seconds.nanoseconds since the epoch into the marker in one write.
    WriteFile(client, "#!/bin/sh\nexec date +%s.%N > '" + marker + "'\n");
    ::chmod(client.c_str(), 0755);

    MeasuredRun::Options options;
    options.cwd = folder;
    options.quiet = true;
    options.outputPath = log; // the diagnostics go to standard output
    options.limit = kLimit;
    // This GLib variable turns on the debug messages of the QorUpdate domain, which produce the
    // "QorUpdate-DEBUG: " lines FindLine reads.
    options.env = {"G_MESSAGES_DEBUG=QorUpdate"};
    if (expectClient)
        options.done = [&] {
            std::error_code e;
            // On error file_size returns the all-ones value, which is above 0, so the error code
            // has to be checked too.
            return fs::file_size(marker, e) > 0 && !e;
        };
    MeasuredRun::Figures& f = result.figures;
    f = MeasuredRun::Run({folder + "/QorUpdate"}, options);

    // Without a client note, the end is when the updater was reaped.
    double endMs = f.seconds * 1000.0;
    if (f.ok && expectClient) {
        // The client's own note is more exact than the moment it was seen.
        const std::string note = ReadFile(marker);
        const double startedUs = std::atof(note.c_str()) * 1e6;
        const double forkUs =
            std::chrono::duration<double, std::micro>(f.startedWall.time_since_epoch()).count();
        // An unreadable note makes atof return 0, which is below the fork's time and lands here,
        // as does any time that is not after the fork.
        if (startedUs <= forkUs) {
            f.ok = false;
            f.failure = "the client's note is unreadable: " + note;
        } else {
            endMs = (startedUs - forkUs) / 1000.0;
            f.seconds = endMs / 1000.0;
        }
    }
    // The fork's wall time is turned into milliseconds of the day so that it can be compared with
    // the log's stamps.
    if (f.ok && !ReadTimeline(ReadFile(log), MsOfDay(f.startedWall), endMs, expectClient, result.timeline)) {
        f.ok = false;
        f.failure = "the updater's diagnostics lack a step:\n" + ReadFile(log);
    }
    // After a failure the folder and log are left in place.
    if (f.ok) {
        fs::remove_all(folder, ec);
        fs::remove(log, ec);
    }
    return result;
}
