#include "tests/bench/ConfirmBench.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/bench/BenchData.h"
#include "tests/bench/MeasuredRun.h"
#include "tests/bench/ProgramRun.h"
#include "tests/fixtures/HttpTestServer.h"
#include "updater/app/UpdaterLog.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/ListFile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 40;
constexpr uint64_t kFileBytes = 1024 * 1024;
constexpr double kTargetPercent = 10;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The size is narrowed to the 32-bit field of the record.
CFileDesc Record(const std::string& name, const std::string& stamp, uint64_t size, const std::string& target)
{
    CFileDesc r{};
    ListFile::SetField(r.m_szFileName, name.c_str());
    ListFile::SetField(r.m_szTargetPath, target.c_str());
    ListFile::SetField(r.m_szStamp, stamp.c_str());
    r.m_nFileSize = static_cast<int32_t>(size);
    return r;
}

std::string ListBytes(const std::vector<CFileDesc>& records)
{
    // The list is a 4-byte record count followed by the records' raw bytes, both in the host's
    // byte order, so 40 records take 4 + 40 × sizeof(CFileDesc) bytes.
    std::string list(4 + records.size() * sizeof(CFileDesc), '\0');
    const int32_t count = static_cast<int32_t>(records.size());
    std::memcpy(list.data(), &count, 4);
    std::memcpy(list.data() + 4, records.data(), records.size() * sizeof(CFileDesc));
    return list;
}

// The time (ms of the day) of the updater's first diagnostics line that starts with prefix,
// and the rest of its text; false when there is none.
bool FindLine(const std::string& log, const char* prefix, double& ms, std::string& rest)
{
    std::string text;
    ms = ProgramRun::FindLine(log, prefix, &text);
    // ProgramRun::FindLine gives a negative time when no line matches; otherwise rest is whatever
    // follows the prefix on that line.
    rest = ms < 0 ? std::string() : text.substr(std::strlen(prefix));
    return ms >= 0;
}

struct Round
{
    bool ok = false;
    std::string failure;
    double answerToConfirmedMs = 0;
    double keepMs = 0;   // keeping the replaced files, before the install
    double removeMs = 0; // removing them after the confirmation, while the new client runs
};

// Ends every client a round started (the stand-in notes "<ms> start <pid>").
void EndClients(const std::string& record)
{
    std::ifstream in(record);
    long long ms = 0, pid = 0;
    std::string what;
    // Each entry is read as a time, a word and a pid. Reading stops at the first entry that does
    // not parse that way, and only positive pids of start entries are killed.
    while (in >> ms >> what >> pid)
        if (what == "start" && pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
}

Round RunRound(const std::string& updater, const std::string& packs, const std::string& client,
               const std::string& folder, const std::string& urlRoot, const std::vector<std::string>& oldContent,
               const std::string& oldList)
{
    Round round;
    const std::string program = folder + "/program", log = folder + "/updater.log", record = folder + "/record.txt";
    std::error_code ec;
    // The previous round's folder and record are cleared first. The error_code overloads keep a
    // missing folder from throwing, and copy_file then finds nothing in its way.
    fs::remove_all(program, ec);
    fs::remove(record, ec);
    fs::create_directories(program);
    fs::copy_file(updater, program + "/QorUpdate");
    fs::copy_file(packs, program + "/packs.ini");
    fs::copy_file(client, program + "/QorWebClient");
    // config.ini points the updater at the test server, with CRLF line ends.
    WriteFile(program + "/config.ini", "[info]\r\nupdateWebAddress=" + urlRoot + "\r\n");
    for (int i = 0; i < kFiles; ++i)
        WriteFile(program + "/f" + std::to_string(i) + ".bin", oldContent[static_cast<size_t>(i)]);
    // Each round starts from the old release: the old files and a list whose records carry stamp
    // v1, against the v2 list the server holds.
    WriteFile(program + "/direvadir.list", oldList);

    MeasuredRun::Options options;
    options.cwd = program;
    options.outputPath = log;
    options.limit = std::chrono::seconds(120);
    // No client runs: the updater starts one to ask, which agrees at once.
    options.env = {"G_MESSAGES_DEBUG=QorUpdate", "QOR_STANDIN_ANSWER=now", "QOR_STANDIN_RECORD=" + record,
                   "QOR_STANDIN_LIFE_MS=30000"};
    const MeasuredRun::Figures f = MeasuredRun::Run({program + "/QorUpdate"}, options);
    EndClients(record);

    const std::string text = ReadFile(log);
    double agreed = 0, kept = 0, confirmed = 0, removed = 0;
    std::string rest, keptText, removedText;
    long long keepMs = -1, removeMs = -1;
    // A round counts only when the run succeeded, all four lines are present, and the kept and
    // removed lines begin with a number of milliseconds.
    if (!f.ok) {
        round.failure = "the updater failed: " + f.failure;
    } else if (!FindLine(text, UpdaterLog::kAgreed, agreed, rest) || !FindLine(text, UpdaterLog::kKept, kept, keptText) ||
               !FindLine(text, UpdaterLog::kConfirmed, confirmed, rest) ||
               !FindLine(text, UpdaterLog::kBackupRemoved, removed, removedText) ||
               std::sscanf(keptText.c_str(), "%lld ms", &keepMs) != 1 ||
               std::sscanf(removedText.c_str(), "%lld ms", &removeMs) != 1) {
        round.failure = "the updater's diagnostics lack a step:\n" + text;
    } else {
        round.ok = true;
        // Both times are milliseconds of the day taken from the log, so their difference is the
        // span from the answer to the confirmation. The keep and remove figures are the durations
        // the updater printed.
        round.answerToConfirmedMs = confirmed - agreed;
        round.keepMs = static_cast<double>(keepMs);
        round.removeMs = static_cast<double>(removeMs);
    }
    // A failed round leaves its program folder and log in place.
    if (round.ok)
        fs::remove_all(program, ec);
    return round;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Sorts a copy and takes the upper middle value: for 4 values, the third smallest. An empty
    // vector gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

bool ConfirmBench::Run(const std::string& updater, const std::string& packs, const std::string& client,
                       const std::string& folder, int rounds)
{
    std::fprintf(stderr, "qor_bench: install after the consent, with the backup...\n");
    HttpTestServer http;
    // A fixed seed gives the same file contents on every run.
    BenchData gen(20261215);
    std::vector<std::string> oldContent;
    std::vector<CFileDesc> oldRecords, newRecords;
    // Each call draws a new 1 MiB from the generator, one byte per Between call.
    auto random = [&gen] {
        std::string s(kFileBytes, '\0');
        for (char& c : s)
            c = static_cast<char>(gen.Between(0, 255));
        return s;
    };
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        oldContent.push_back(random());
        http.AddFile(name, random());
        oldRecords.push_back(Record(name, "v1", kFileBytes, name));
        // New records carry stamp v2 and a target under ZQ_Temp. After the loop, the old list also
        // gets a record for the client, sized as the client binary.
        newRecords.push_back(Record(name, "v2", kFileBytes, "ZQ_Temp\\" + name));
    }
    const std::string clientBytes = ReadFile(client);
    oldRecords.push_back(Record("QorWebClient", "v1", clientBytes.size(), "QorWebClient"));
    http.AddFile("filelist_000.txt", ListBytes(newRecords));

    std::vector<double> totals, keeps, removes;
    std::string failure;
    // Rounds stop at the first failure, whose text is then printed in place of the figures.
    for (int i = 0; i < rounds && failure.empty(); ++i) {
        const Round r = RunRound(updater, packs, client, folder, http.Url(""), oldContent, ListBytes(oldRecords));
        if (!r.ok)
            failure = r.failure;
        totals.push_back(r.answerToConfirmedMs);
        keeps.push_back(r.keepMs);
        removes.push_back(r.removeMs);
    }
    std::printf("Install after the consent: %d files of 1 MiB, each replacing one in place, the new client confirming\n",
                kFiles);
    if (!failure.empty()) {
        std::printf("  a round failed: %s\n  MISSED\n", failure.c_str());
        return false;
    }
    // The install without the backup is the median total less the median keeping time. For
    // example, a 500 ms total with 40 ms of keeping leaves 460 ms, an 8.7 % share that meets the
    // target. A remainder of zero or less counts as 100 %, which misses it.
    const double total = Median(totals), keep = Median(keeps), without = total - keep;
    const double percent = without > 0 ? 100.0 * keep / without : 100.0;
    const bool met = percent < kTargetPercent;
    std::printf("  answer to confirmed new client %.0f ms (median of %d rounds), of which keeping the replaced files "
                "%.0f ms; removing them after the confirmation %.0f ms more, while the new client runs\n",
                total, rounds, keep, Median(removes));
    std::printf("  without the backup %.0f ms: the backup adds %.1f %%, target < %.0f %%: %s\n", without, percent,
                kTargetPercent, met ? "met" : "MISSED");
    return met;
}
