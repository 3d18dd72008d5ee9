// qor_bench: throughput and peak memory of the updater's fetcher, of a full engine run, of a
// pack rebuild and of the whole updater program, against the command-line tools that do the
// same work (curl, sync, zip), on local data served by the HTTP fixture server. Prints the
// figures and whether the targets are met; exits with 1 when one is missed. Every measured
// job is a child process: this binary run with "--job ...", the updater, or the tool itself.
// The whole-program runs need a display (scripts/bench.sh provides one).
//
//   qor_bench [--rounds N]      N measured rounds (default 9): each side's best time is printed;
//                               a ratio is the median of the rounds' ratios
//   qor_bench --install-only    only the install after the user's consent (ConfirmBench)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sys/FileDigest.h"
#include "platform/sys/Sha256.h"
#include "tests/bench/BenchData.h"
#include "tests/bench/BenchJobs.h"
#include "tests/bench/ConfirmBench.h"
#include "tests/bench/MeasuredRun.h"
#include "tests/bench/ProgramRun.h"
#include "tests/bench/ResumeBench.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestServer.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/ListFile.h"
#include "updater/engine/ListSignature.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBigBytes = 100 * kMiB;
constexpr int kSmallFiles = 200;
constexpr uint64_t kSmallMin = 8 * 1024;
constexpr uint64_t kSmallMax = 64 * 1024;
constexpr int kRunFiles = 100;
constexpr uint64_t kRunFileBytes = 1 * kMiB; // 100 MiB in all
constexpr int kPackFiles = 200;
constexpr uint64_t kPackBytes = 50 * kMiB;
constexpr const char* kPackPassword = "Bench-Pack-Pass-22byte"; // 22 bytes
constexpr uint64_t kMemoryAllowance = 32 * kMiB; // over the largest file
constexpr double kFetchRatioTarget = 0.9;        // of curl writing a file
constexpr double kEngineRatioTarget = 0.8;       // of curl writing the files, then sync
// The whole program: one large file, and many files of 1 MiB; peak memory with nothing to
// download, and during a download over that by no more than the largest file and this.
constexpr uint64_t kProgramBigBytes = 50 * kMiB;
constexpr int kProgramFiles = 40;
constexpr uint64_t kProgramFileBytes = 1 * kMiB;
constexpr double kIdleMemoryTargetMiB = 40;
constexpr uint64_t kProgramMemoryAllowance = 16 * kMiB;
constexpr auto kChildLimit = std::chrono::seconds(180);

// One side of a comparison: its time in each round, the best of them and its highest peak.
struct Side
{
    std::vector<double> seconds;
    long peakKiB = 0;

    void Add(const MeasuredRun::Figures& f)
    {
        seconds.push_back(f.seconds);
        peakKiB = std::max(peakKiB, f.maxRssKiB);
    }
    double Best() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
};

// One contender of a comparison, with what to do before and after a run (make a fresh
// folder, check the output, remove it).
struct Contender
{
    std::string name;
    std::function<MeasuredRun::Figures()> run;
    Side side;
};

// Our job first, then the tools it is measured against.
struct Comparison
{
    std::string title;
    std::vector<Contender> contenders;
};

double MiB(uint64_t bytes)
{
    return static_cast<double>(bytes) / static_cast<double>(kMiB);
}

double MiBOfKiB(long kib)
{
    return static_cast<double>(kib) / 1024.0;
}

const char* Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// prefix, i in three digits, suffix.
std::string NumberedName(const char* prefix, int i, const char* suffix)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s%03d%s", prefix, i, suffix);
    return text;
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Fails f when one of names is missing from folder or has another size than size (0: any).
void CheckFiles(MeasuredRun::Figures& f, const std::string& folder, const std::vector<std::string>& names,
                uint64_t size)
{
    if (!f.ok)
        return;
    for (const std::string& name : names) {
        if ((size > 0 && FileSize(folder + "/" + name) != size) || !fs::is_regular_file(folder + "/" + name)) {
            f.ok = false;
            f.failure = name + " missing or of the wrong size in " + folder;
            return;
        }
    }
}

MeasuredRun::Options Quiet(const std::string& cwd = "")
{
    MeasuredRun::Options options;
    options.cwd = cwd;
    options.quiet = true;
    options.limit = kChildLimit;
    return options;
}

MeasuredRun::Options Loud(const std::string& cwd = "")
{
    MeasuredRun::Options options = Quiet(cwd);
    options.quiet = false;
    return options;
}

std::vector<std::string> CurlCommand()
{
    // -q: no personal settings file; one process, sequential, reusing its connection.
    return {"curl", "-q", "--silent", "--show-error", "--fail", "--noproxy", "*"};
}

// curl fetching urls into a fresh folder as names (or to /dev/null when names is empty),
// then, with sync, flushing those files and the folder's entries to disk (sync FILE...,
// one fsync each, as durable as the engine's copies): the two children's times added,
// their peaks the higher one. The folder is removed afterwards.
MeasuredRun::Figures CurlToDisk(const std::vector<std::string>& urls, const std::vector<std::string>& names,
                                const std::string& folder, bool sync, uint64_t size)
{
    std::error_code e;
    fs::remove_all(folder, e);
    fs::create_directories(folder);
    std::vector<std::string> argv = CurlCommand();
    for (size_t i = 0; i < urls.size(); ++i)
        argv.insert(argv.end(), {urls[i], "-o", names.empty() ? "/dev/null" : names[i]});
    MeasuredRun::Figures f = MeasuredRun::Run(argv, Quiet(folder));
    if (f.ok && sync) {
        std::vector<std::string> syncArgv{"sync", "--"};
        syncArgv.insert(syncArgv.end(), names.begin(), names.end());
        syncArgv.push_back(".");
        MeasuredRun::Figures s = MeasuredRun::Run(syncArgv, Quiet(folder));
        f.ok = s.ok;
        f.failure = s.failure;
        f.seconds += s.seconds;
        f.maxRssKiB = std::max(f.maxRssKiB, s.maxRssKiB);
    }
    if (!names.empty() && size > 0)
        CheckFiles(f, folder, names, size);
    fs::remove_all(folder, e);
    return f;
}

void PrintComparison(const Comparison& c)
{
    std::printf("%s\n", c.title.c_str());
    for (const Contender& x : c.contenders)
        std::printf("  %-22s %8.3f s   peak %7.1f MiB\n", x.name.c_str(), x.side.Best(), MiBOfKiB(x.side.peakKiB));
}

// Seconds the SHA-256 of bytes takes, hashed in pieces as a download would (best of three).
double HashSeconds(uint64_t bytes)
{
    std::vector<char> piece(256 * 1024, 'h');
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        Sha256 digest;
        for (uint64_t done = 0; done < bytes; done += piece.size())
            digest.Update(piece.data(), piece.size());
        volatile size_t keep = digest.HexDigest().size();
        (void)keep;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = round == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Contender i's time over ours, round by round; the median of those ratios. Both ran in the
// same round, under the same load: on a shared machine the load changes from round to round
// by more than the differences measured here, and the ratio of two best times would rest on
// each side's single luckiest round.
double Ratio(const Comparison& c, size_t i)
{
    const std::vector<double>& ours = c.contenders[0].side.seconds;
    const std::vector<double>& theirs = c.contenders[i].side.seconds;
    std::vector<double> ratios;
    for (size_t r = 0; r < ours.size() && r < theirs.size(); ++r)
        ratios.push_back(theirs[r] / ours[r]);
    if (ratios.empty())
        return 0;
    std::sort(ratios.begin(), ratios.end());
    const size_t mid = ratios.size() / 2;
    return ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
}

// The whole program's figures over the rounds: the fastest run's timeline, the highest peak.
struct ProgramFigures
{
    explicit ProgramFigures(std::string what) : title(std::move(what)) {}

    std::string title;
    ProgramRun::Timeline best;
    long peakKiB = 0;
    bool measured = false;

    void Add(const ProgramRun::Result& r)
    {
        if (!measured || r.timeline.total < best.total)
            best = r.timeline;
        peakKiB = std::max(peakKiB, r.figures.maxRssKiB);
        measured = true;
    }
};

void PrintTimeline(const ProgramFigures& p, bool downloaded)
{
    const ProgramRun::Timeline& t = p.best;
    std::printf("  %s: %.3f s to %s, peak %.1f MiB\n", p.title.c_str(), t.total / 1000.0,
                downloaded ? "the client's start" : "its end", MiBOfKiB(p.peakKiB));
    std::printf("    start-up %.0f ms, list %.0f ms", t.startup, t.list);
    if (downloaded) {
        std::printf(", thread start %.0f ms, transfer %.0f ms, writing and syncing %.0f ms, install %.0f ms,\n"
                    "    end of the run %.0f ms, wait for the next poll %.0f ms, starting the client %.0f ms\n",
                    t.handover, t.transfer, t.writing, t.install, t.finish, t.pollWait, t.clientStart);
    } else {
        std::printf(", to the end %.0f ms\n", t.total - t.startup - t.list);
    }
}

// Writes folder's list of the files names in it, each stamped with its SHA-256 as the
// publishing tool stamps files, so that a signed run checks it.
bool WriteStampedList(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<CFileDesc> records;
    for (const std::string& name : names) {
        CFileDesc r{};
        ListFile::SetField(r.m_szFileName, name);
        ListFile::SetField(r.m_szTargetPath, name);
        ListFile::SetField(r.m_szStamp, FileDigest::Sha256Hex(folder + "/" + name));
        r.m_nFileSize = static_cast<int32_t>(FileSize(folder + "/" + name));
        records.push_back(r);
    }
    return static_cast<bool>(ListFile::Write(folder + "/filelist_000.txt", records));
}

// Writes to path the list of a release of names (all of size) held back in "ZQ_Temp\" until
// the user agrees, as a release is published.
bool WriteHeldBackList(const std::string& path, const std::vector<std::string>& names, uint64_t size)
{
    std::vector<CFileDesc> records;
    for (const std::string& name : names) {
        CFileDesc r{};
        ListFile::SetField(r.m_szFileName, name);
        ListFile::SetField(r.m_szTargetPath, "ZQ_Temp\\" + name);
        ListFile::SetField(r.m_szStamp, "bench-" + name);
        r.m_nFileSize = static_cast<int32_t>(size);
        records.push_back(r);
    }
    return static_cast<bool>(ListFile::Write(path, records));
}

// The install after the consent, at most 5 rounds (each installs 40 MiB); 1 when its target
// is missed or it cannot run (no display).
int RunConfirmBench(int rounds)
{
    TempFolder work, runtime;
    if (!ProgramRun::SetUpEnvironment(runtime.Path())) {
        std::printf("Install after the consent: not measured: no display: MISSED\n");
        return 1;
    }
    const std::string program = QOR_PROGRAM_DIR;
    return ConfirmBench::Run(program + "/QorUpdate", program + "/packs.ini", QOR_STANDIN_CLIENT, work.Path(),
                             std::min(rounds, 5))
               ? 0
               : 1;
}

int Drive(int rounds)
{
    std::error_code ec;
    const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        std::fprintf(stderr, "qor_bench: cannot find its own binary\n");
        return 2;
    }

    std::fprintf(stderr, "qor_bench: writing the test data...\n");
    TempFolder data;
    const std::string www = data.PathOf("www");
    const std::string packDir = data.PathOf("pack");
    const std::string outDir = data.PathOf("out");
    const std::string programWork = data.PathOf("updater");
    for (const std::string& d : {www + "/small", www + "/run", www + "/one", www + "/many", packDir, outDir,
                                 programWork})
        fs::create_directories(d);
    BenchData gen(20240611);

    if (!gen.WriteRandom(www + "/big.bin", kBigBytes))
        return 2;

    std::vector<std::string> smallNames;
    uint64_t smallTotal = 0, smallLargest = 0;
    for (int i = 0; i < kSmallFiles; ++i) {
        uint64_t size = gen.Between(kSmallMin, kSmallMax);
        smallNames.push_back(NumberedName("s", i, ".bin"));
        if (!gen.WriteRandom(www + "/small/" + smallNames.back(), size))
            return 2;
        smallTotal += size;
        smallLargest = std::max(smallLargest, size);
    }

    std::vector<std::string> runNames;
    for (int i = 0; i < kRunFiles; ++i) {
        runNames.push_back(NumberedName("e", i, ".bin"));
        if (!gen.WriteRandom(www + "/run/" + runNames.back(), kRunFileBytes))
            return 2;
    }
    if (!WriteStampedList(www + "/run", runNames) || !WriteStampedList(www + "/small", smallNames))
        return 2;
    // The same list signed, for the run of a program folder that holds the publisher's key.
    const std::string keys = data.PathOf("keys");
    fs::create_directories(keys);
    std::string keyError;
    if (!ListSignature::MakeKeyPair(keys + "/publisher.key", keys + "/publisher.pub", keyError) ||
        !ListSignature::Sign(www + "/run/filelist_000.txt", keys + "/publisher.key", 1,
                             www + "/run/filelist_000.txt.sig", keyError)) {
        std::fprintf(stderr, "cannot sign the run's list: %s\n", keyError.c_str());
        return 2;
    }

    // Pack entries of uneven sizes, kPackBytes in all.
    std::vector<uint64_t> weights;
    uint64_t weightSum = 0;
    for (int i = 0; i < kPackFiles; ++i) {
        weights.push_back(gen.Between(1, 7));
        weightSum += weights.back();
    }
    std::vector<std::string> packNames;
    uint64_t packLeft = kPackBytes, packLargest = 0;
    for (int i = 0; i < kPackFiles; ++i) {
        uint64_t size = i + 1 == kPackFiles ? packLeft : kPackBytes * weights[i] / weightSum;
        packLeft -= size;
        packNames.push_back(NumberedName("p", i, ".txt"));
        if (!gen.WriteText(packDir + "/" + packNames.back(), size))
            return 2;
        packLargest = std::max(packLargest, size);
    }

    // The whole program's releases: one large file; many files of 1 MiB.
    const std::vector<std::string> oneName{"one.bin"};
    if (!gen.WriteRandom(www + "/one/one.bin", kProgramBigBytes))
        return 2;
    std::vector<std::string> manyNames;
    for (int i = 0; i < kProgramFiles; ++i) {
        manyNames.push_back(NumberedName("m", i, ".bin"));
        if (!gen.WriteRandom(www + "/many/" + manyNames.back(), kProgramFileBytes))
            return 2;
    }
    const std::string manyList = www + "/many/filelist_000.txt";
    if (!WriteHeldBackList(www + "/one/filelist_000.txt", oneName, kProgramBigBytes) ||
        !WriteHeldBackList(manyList, manyNames, kProgramFileBytes))
        return 2;

    TestServer server("http_server.py", {www});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::string curlOut = data.PathOf("curl-out");
    const std::string grabOut = data.PathOf("grab-out");

    std::vector<Comparison> comparisons;

    // 1. and 2. The fetcher: one big file, and many small files. size: each file's, to check
    // what curl wrote (0: sizes differ, not checked).
    auto fetcher = [&](const std::string& title, const std::vector<std::string>& names, const std::string& dir,
                       uint64_t total, uint64_t size) {
        std::vector<std::string> urls;
        for (const std::string& n : names)
            urls.push_back(base + "/" + dir + n);
        Comparison c;
        c.title = title;
        c.contenders.push_back({"CWebGrab to file", [=] {
                                    std::error_code e;
                                    fs::remove_all(grabOut, e);
                                    fs::create_directories(grabOut);
                                    std::vector<std::string> argv{self, "--job", "grab", std::to_string(total), grabOut};
                                    argv.insert(argv.end(), urls.begin(), urls.end());
                                    return MeasuredRun::Run(argv, Loud());
                                },
                                {}});
        c.contenders.push_back({"curl -o file", [=] { return CurlToDisk(urls, names, curlOut, false, size); }, {}});
        c.contenders.push_back({"curl -o /dev/null", [=] { return CurlToDisk(urls, {}, curlOut, false, 0); }, {}});
        comparisons.push_back(std::move(c));
    };
    fetcher("Fetcher: one file of " + std::to_string(kBigBytes / kMiB) + " MiB", {"big.bin"}, "", kBigBytes,
            kBigBytes);
    {
        char title[128];
        std::snprintf(title, sizeof title, "Fetcher: %d small files (8-64 KiB, %.1f MiB in all)", kSmallFiles,
                      MiB(smallTotal));
        fetcher(title, smallNames, "small/", smallTotal, 0);
    }

    // 3. and 4. A full engine run against curl fetching the same files into a folder, then
    // sync: the 100 files of 1 MiB, with and without a signed list; the 200 small files.
    auto engineComparison = [&](const std::string& title, const std::string& dir, const std::vector<std::string>& names,
                                uint64_t size, bool alsoSigned) {
        Comparison c;
        c.title = title;
        const std::string root = base + "/" + dir;
        const std::string program = data.PathOf("program");
        std::vector<std::string> urls;
        for (const std::string& n : names)
            urls.push_back(root + "/" + n);
        // A fresh program folder holding only the binary (and, for a signed run, the
        // publisher's key): the engine works beside it.
        auto engineRun = [=](bool withKey) {
            std::error_code e;
            fs::remove_all(program, e);
            fs::create_directories(program);
            const std::string copy = program + "/qor_bench";
            fs::create_hard_link(self, copy, e);
            if (e)
                fs::copy_file(self, copy, e);
            if (withKey)
                fs::copy_file(keys + "/publisher.pub", program + "/" + ListSignature::kPublicKeyName, e);
            MeasuredRun::Figures f = MeasuredRun::Run({copy, "--job", "engine", root}, Loud(program));
            CheckFiles(f, program, names, size);
            fs::remove_all(program, e);
            return f;
        };
        c.contenders.push_back({"engine", [=] { return engineRun(false); }, {}});
        // Next to the run it is compared with, so that both mostly run one after the other.
        if (alsoSigned)
            c.contenders.push_back({"engine, signed list", [=] { return engineRun(true); }, {}});
        c.contenders.push_back(
            {"curl -o files + sync", [=] { return CurlToDisk(urls, names, curlOut, true, size); }, {}});
        c.contenders.push_back({"curl -o files", [=] { return CurlToDisk(urls, names, curlOut, false, size); }, {}});
        comparisons.push_back(std::move(c));
    };
    engineComparison("Download run: " + std::to_string(kRunFiles) + " files, " +
                         std::to_string(kRunFiles * kRunFileBytes / kMiB) + " MiB in all, durable on disk",
                     "run", runNames, kRunFileBytes, true);
    {
        char title[128];
        std::snprintf(title, sizeof title, "Download run: the %d small files, durable on disk", kSmallFiles);
        engineComparison(title, "small", smallNames, 0, false);
    }

    // 5. A new password-protected pack of text entries.
    uint64_t oursArchive = 0, zipArchive = 0;
    {
        Comparison c;
        c.title = "Pack rebuild: " + std::to_string(kPackFiles) + " entries, " + std::to_string(kPackBytes / kMiB) +
                  " MiB of text, level 9, password";
        const std::string oursPath = outDir + "/ours.paq";
        const std::string zipPath = outDir + "/zip.zip";
        c.contenders.push_back({"RebuildZip", [=, &oursArchive] {
                                    std::vector<std::string> argv{self, "--job", "pack", oursPath, kPackPassword};
                                    argv.insert(argv.end(), packNames.begin(), packNames.end());
                                    ::unlink(oursPath.c_str());
                                    MeasuredRun::Figures f = MeasuredRun::Run(argv, Loud(packDir));
                                    oursArchive = FileSize(oursPath);
                                    if (f.ok && oursArchive == 0) {
                                        f.ok = false;
                                        f.failure = "no pack written";
                                    }
                                    // The archive must open with the tool's own reader and
                                    // password (not timed).
                                    if (f.ok && !MeasuredRun::Run({"unzip", "-tqq", "-P", kPackPassword, oursPath},
                                                                  Quiet())
                                                     .ok) {
                                        f.ok = false;
                                        f.failure = "the pack does not test clean with unzip";
                                    }
                                    ::unlink(oursPath.c_str());
                                    return f;
                                },
                                {}});
        c.contenders.push_back({"zip -9 -P", [=, &zipArchive] {
                                    std::vector<std::string> argv{"zip", "-q", "-9", "-P", kPackPassword, zipPath};
                                    argv.insert(argv.end(), packNames.begin(), packNames.end());
                                    ::unlink(zipPath.c_str());
                                    MeasuredRun::Figures f = MeasuredRun::Run(argv, Quiet(packDir));
                                    zipArchive = FileSize(zipPath);
                                    ::unlink(zipPath.c_str());
                                    return f;
                                },
                                {}});
        comparisons.push_back(std::move(c));
    }

    // 6. The whole updater program.
    TempFolder runtime;
    const bool display = ProgramRun::SetUpEnvironment(runtime.Path());
    const ProgramRun program(std::string(QOR_PROGRAM_DIR) + "/QorUpdate", std::string(QOR_PROGRAM_DIR) + "/packs.ini",
                             programWork);
    ProgramFigures idle{"nothing to download"}, one{"one file of 50 MiB"}, many{"40 files of 1 MiB"};
    Side oneCurl, manyCurl;
    struct ProgramCase
    {
        ProgramFigures* figures;
        std::string root;
        std::string localList;
        bool download;
        Side* curl;
        std::vector<std::string> names;
        uint64_t size;
    };
    std::vector<ProgramCase> programCases{
        {&idle, base + "/many", manyList, false, nullptr, {}, 0},
        {&one, base + "/one", "", true, &oneCurl, oneName, kProgramBigBytes},
        {&many, base + "/many", "", true, &manyCurl, manyNames, kProgramFileBytes},
    };

    const long floorKiB = MeasuredRun::OwnPrivateRssKiB();
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "qor_bench: round %d of %d\n", round + 1, rounds);
        for (Comparison& c : comparisons) {
            // Rotate which side goes first, so that none always meets a cold start.
            const size_t n = c.contenders.size();
            for (size_t k = 0; k < n; ++k) {
                Contender& x = c.contenders[(k + static_cast<size_t>(round)) % n];
                // What the side before left unwritten is not this side's to write (a flush of
                // the whole file system would): every side starts with nothing waiting.
                ::sync();
                MeasuredRun::Figures f = x.run();
                if (!f.ok) {
                    std::fprintf(stderr, "qor_bench: %s, %s: %s\n", c.title.c_str(), x.name.c_str(),
                                 f.failure.c_str());
                    return 2;
                }
                x.side.Add(f);
            }
        }
        if (!display)
            continue;
        for (ProgramCase& pc : programCases) {
            ProgramRun::Result r = program.Run(pc.root, pc.localList, pc.download);
            if (!r.figures.ok) {
                std::fprintf(stderr, "qor_bench: whole program, %s: %s\n", pc.figures->title.c_str(),
                             r.figures.failure.c_str());
                return 2;
            }
            pc.figures->Add(r);
            if (pc.curl) {
                std::vector<std::string> urls;
                for (const std::string& name : pc.names)
                    urls.push_back(pc.root + "/" + name);
                MeasuredRun::Figures f = CurlToDisk(urls, pc.names, curlOut, true, pc.size);
                if (!f.ok) {
                    std::fprintf(stderr, "qor_bench: whole program, curl: %s\n", f.failure.c_str());
                    return 2;
                }
                pc.curl->Add(f);
            }
        }
    }

    std::printf("\nqor_bench: best wall time of %d rounds and highest peak memory (max RSS) of each child\n",
                rounds);
    std::printf("process (forked from this driver, whose %.1f MiB of private memory may count in a peak).\n",
                MiBOfKiB(floorKiB));
    std::printf("Ratios are the median over the rounds of the two sides' times in the same round.\n\n");

    bool allMet = true;
    auto memoryLine = [&](const Comparison& c, uint64_t largest, bool target) {
        const double limit = MiB(largest + kMemoryAllowance);
        const long peak = c.contenders[0].side.peakKiB;
        const bool met = MiBOfKiB(peak) <= limit;
        if (target) {
            std::printf("  our peak %.1f MiB, target <= largest file + 32 MiB = %.1f MiB: %s\n", MiBOfKiB(peak), limit,
                        Verdict(met));
            allMet = allMet && met;
        } else {
            std::printf("  our peak %.1f MiB, largest file + 32 MiB = %.1f MiB (for information)\n", MiBOfKiB(peak),
                        limit);
        }
    };

    for (size_t i = 0; i < comparisons.size(); ++i) {
        const Comparison& c = comparisons[i];
        PrintComparison(c);
        if (i < 2) {
            const uint64_t bytes = i == 0 ? kBigBytes : smallTotal;
            const bool met = Ratio(c, 1) >= kFetchRatioTarget;
            allMet = allMet && met;
            std::printf("  throughput ours/(curl -o file) %.2f (best %.1f vs %.1f MiB/s), target >= %.2f: %s\n",
                        Ratio(c, 1), MiB(bytes) / c.contenders[0].side.Best(), MiB(bytes) / c.contenders[1].side.Best(),
                        kFetchRatioTarget, Verdict(met));
            std::printf("  throughput ours/(curl -o /dev/null) %.2f (for information)\n", Ratio(c, 2));
            memoryLine(c, i == 0 ? kBigBytes : smallLargest, true);
        } else if (i == 2) {
            // Contenders: the run, the signed run, curl + sync, curl.
            const bool met = Ratio(c, 2) >= kEngineRatioTarget;
            allMet = allMet && met;
            std::printf("  throughput ours/(curl + sync) %.2f, target >= %.2f: %s\n", Ratio(c, 2), kEngineRatioTarget,
                        Verdict(met));
            std::printf("  throughput ours/(curl, not synced) %.2f (for information)\n", Ratio(c, 3));
            memoryLine(c, kRunFileBytes, true);
            // Every fetch computes its file's SHA-256 as the bytes arrive; with the publisher's
            // key the run also verifies the list and compares each digest with its stamp.
            const double signedMore = Ratio(c, 1) - 1.0;
            const double hashSeconds = HashSeconds(kRunFiles * kRunFileBytes);
            const double hashShare = hashSeconds / c.contenders[0].side.Best();
            const bool signedMet = signedMore <= 0.05;
            allMet = allMet && signedMet;
            std::printf("  the signed run takes %+.1f %% against the run without a key, target <= +5 %%: %s\n",
                        signedMore * 100.0, Verdict(signedMet));
            std::printf("  SHA-256 of %llu MiB alone: %.3f s, %.1f %% of the run's time (for information: every "
                        "fetch hashes its bytes, with a key or without)\n",
                        static_cast<unsigned long long>(kRunFiles * kRunFileBytes / kMiB), hashSeconds,
                        hashShare * 100.0);
        } else if (i == 3) {
            std::printf("  throughput ours/(curl + sync) %.2f (for information)\n", Ratio(c, 1));
            std::printf("  throughput ours/(curl, not synced) %.2f (for information)\n", Ratio(c, 2));
        } else {
            const bool met = Ratio(c, 1) >= 1.0;
            allMet = allMet && met;
            std::printf("  speed ours/zip %.2f, target >= 1.00 (no slower than zip): %s\n", Ratio(c, 1),
                        Verdict(met));
            std::printf("  archives: ours %.1f MiB, zip's %.1f MiB\n", MiB(oursArchive), MiB(zipArchive));
            memoryLine(c, packLargest, false);
        }
        std::printf("\n");
    }

    std::printf("Whole QorUpdate program from a program folder of its own, from its start\n");
    if (!display) {
        std::printf("  not measured: no display (scripts/bench.sh provides one): MISSED\n");
        allMet = false;
    } else {
        PrintTimeline(idle, false);
        const double idleMiB = MiBOfKiB(idle.peakKiB);
        const bool idleMet = idleMiB <= kIdleMemoryTargetMiB;
        allMet = allMet && idleMet;
        std::printf("    peak memory target <= %.0f MiB: %s\n", kIdleMemoryTargetMiB, Verdict(idleMet));
        for (const auto& [p, curl, largest] : {std::tuple{&one, &oneCurl, kProgramBigBytes},
                                               std::tuple{&many, &manyCurl, kProgramFileBytes}}) {
            PrintTimeline(*p, true);
            std::printf("    for comparison: curl -o + sync of the same files %.3f s\n", curl->Best());
            const double limit = idleMiB + MiB(largest + kProgramMemoryAllowance);
            const bool met = MiBOfKiB(p->peakKiB) <= limit;
            allMet = allMet && met;
            std::printf("    peak memory target <= nothing-to-download peak + largest file + 16 MiB = %.1f MiB: %s\n",
                        limit, Verdict(met));
        }
    }
    allMet = ResumeBench::Run(self, data.PathOf("resume")) && allMet;
    if (display)
        allMet = RunConfirmBench(rounds) == 0 && allMet;
    std::printf("\nqor_bench: %s\n", allMet ? "all targets met" : "some targets MISSED");
    return allMet ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--job") == 0)
        return BenchJobs::Run(std::vector<std::string>(argv + 2, argv + argc));

    int rounds = 9;
    bool installOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--install-only") == 0) {
            installOnly = true;
        } else {
            std::fprintf(stderr, "usage: qor_bench [--rounds N] [--install-only]\n");
            return 2;
        }
    }
    if (rounds < 1 || rounds > 20) {
        std::fprintf(stderr, "qor_bench: rounds must be 1 to 20\n");
        return 2;
    }
    try {
        return installOnly ? RunConfirmBench(rounds) : Drive(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor_bench: %s\n", e.what());
        return 2;
    }
}
