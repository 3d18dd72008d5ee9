// qor_bench: throughput and peak memory of the updater's fetcher, of a full engine run and of
// a pack rebuild, each against the command-line tool that does the same work (curl, zip), on
// local data served by the HTTP fixture server. Prints the figures and whether the targets
// are met. Every measured job is a child process: this binary run with "--job ...", or the
// tool itself.
//
//   qor_bench [--rounds N]      N measured rounds (default 5); the best time of each counts
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/bench/BenchData.h"
#include "tests/bench/BenchJobs.h"
#include "tests/bench/MeasuredRun.h"
#include "tests/bench/ResumeBench.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestServer.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/ListFile.h"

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
constexpr double kFetchRatioTarget = 0.9;
constexpr auto kChildLimit = std::chrono::seconds(180);

// One side of a comparison: its best time and its highest peak over the rounds.
struct Side
{
    double best = 0;
    long peakKiB = 0;
    bool measured = false;

    void Add(const MeasuredRun::Figures& f)
    {
        best = measured ? std::min(best, f.seconds) : f.seconds;
        peakKiB = std::max(peakKiB, f.maxRssKiB);
        measured = true;
    }
};

// A measured pair: our job and the tool's, each with what to do before and after a run
// (make a fresh folder, check the output, remove it).
struct Pair
{
    std::string title;
    std::string oursName;
    std::string toolName;
    std::function<MeasuredRun::Figures()> runOurs;
    std::function<MeasuredRun::Figures()> runTool;
    Side ours;
    Side tool;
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

// Fails f when one of names is missing from folder or has another size than size.
void CheckFiles(MeasuredRun::Figures& f, const std::string& folder, const std::vector<std::string>& names,
                uint64_t size)
{
    if (!f.ok)
        return;
    for (const std::string& name : names) {
        if (FileSize(folder + "/" + name) != size || !fs::is_regular_file(folder + "/" + name)) {
            f.ok = false;
            f.failure = name + " missing or of the wrong size in " + folder;
            return;
        }
    }
}

std::vector<std::string> CurlCommand()
{
    // -q: no personal settings file; one process, sequential, reusing its connection.
    return {"curl", "-q", "--silent", "--show-error", "--fail", "--noproxy", "*"};
}

void PrintPair(const Pair& p, double ratio, const char* ratioText)
{
    std::printf("%s\n", p.title.c_str());
    std::printf("  %-11s %8.3f s   peak %7.1f MiB\n", p.oursName.c_str(), p.ours.best, MiBOfKiB(p.ours.peakKiB));
    std::printf("  %-11s %8.3f s   peak %7.1f MiB\n", p.toolName.c_str(), p.tool.best, MiBOfKiB(p.tool.peakKiB));
    std::printf("  %s %.2f", ratioText, ratio);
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
    for (const std::string& d : {www + "/small", www + "/run", packDir, outDir})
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
    std::vector<CFileDesc> records;
    for (int i = 0; i < kRunFiles; ++i) {
        runNames.push_back(NumberedName("e", i, ".bin"));
        if (!gen.WriteRandom(www + "/run/" + runNames.back(), kRunFileBytes))
            return 2;
        CFileDesc r{};
        ListFile::SetField(r.m_szFileName, runNames.back());
        ListFile::SetField(r.m_szTargetPath, runNames.back());
        ListFile::SetField(r.m_szStamp, NumberedName("bench-", i, ""));
        r.m_nFileSize = static_cast<int32_t>(kRunFileBytes);
        records.push_back(r);
    }
    if (!ListFile::Write(www + "/run/filelist_000.txt", records))
        return 2;
    records.clear();
    records.shrink_to_fit();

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

    TestServer server("http_server.py", {www});
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

    std::vector<Pair> pairs;

    // 1. One big file.
    {
        Pair p;
        p.title = "Fetcher: one file of " + std::to_string(kBigBytes / kMiB) + " MiB";
        p.oursName = "CWebGrab";
        p.toolName = "curl";
        const std::string url = base + "/big.bin";
        p.runOurs = [=] {
            return MeasuredRun::Run({self, "--job", "grab", std::to_string(kBigBytes), url}, "", false, kChildLimit);
        };
        p.runTool = [=] {
            std::vector<std::string> argv = CurlCommand();
            argv.insert(argv.end(), {url, "-o", "/dev/null"});
            return MeasuredRun::Run(argv, "", true, kChildLimit);
        };
        pairs.push_back(std::move(p));
    }

    // 2. Many small files.
    {
        Pair p;
        char title[128];
        std::snprintf(title, sizeof title, "Fetcher: %d small files (8-64 KiB, %.1f MiB in all)", kSmallFiles,
                      MiB(smallTotal));
        p.title = title;
        p.oursName = "CWebGrab";
        p.toolName = "curl";
        std::vector<std::string> urls;
        for (const std::string& n : smallNames)
            urls.push_back(base + "/small/" + n);
        p.runOurs = [=] {
            std::vector<std::string> argv{self, "--job", "grab", std::to_string(smallTotal)};
            argv.insert(argv.end(), urls.begin(), urls.end());
            return MeasuredRun::Run(argv, "", false, kChildLimit);
        };
        p.runTool = [=] {
            std::vector<std::string> argv = CurlCommand();
            for (const std::string& u : urls)
                argv.insert(argv.end(), {u, "-o", "/dev/null"});
            return MeasuredRun::Run(argv, "", true, kChildLimit);
        };
        pairs.push_back(std::move(p));
    }

    // 3. A full engine run against curl fetching the same files into a folder.
    {
        Pair p;
        p.title = "Download run: " + std::to_string(kRunFiles) + " files, " +
                  std::to_string(kRunFiles * kRunFileBytes / kMiB) + " MiB in all";
        p.oursName = "engine";
        p.toolName = "curl";
        const std::string root = base + "/run";
        const std::string program = data.PathOf("program");
        const std::string curlOut = data.PathOf("curl-out");
        p.runOurs = [=] {
            // A fresh program folder holding only the binary: the engine works beside it.
            std::error_code e;
            fs::remove_all(program, e);
            fs::create_directories(program);
            const std::string copy = program + "/qor_bench";
            fs::create_hard_link(self, copy, e);
            if (e)
                fs::copy_file(self, copy, e);
            MeasuredRun::Figures f = MeasuredRun::Run({copy, "--job", "engine", root}, program, false, kChildLimit);
            CheckFiles(f, program, runNames, kRunFileBytes);
            fs::remove_all(program, e);
            return f;
        };
        p.runTool = [=] {
            std::error_code e;
            fs::remove_all(curlOut, e);
            fs::create_directories(curlOut);
            std::vector<std::string> argv = CurlCommand();
            for (const std::string& n : runNames)
                argv.insert(argv.end(), {root + "/" + n, "-o", n});
            MeasuredRun::Figures f = MeasuredRun::Run(argv, curlOut, true, kChildLimit);
            CheckFiles(f, curlOut, runNames, kRunFileBytes);
            fs::remove_all(curlOut, e);
            return f;
        };
        pairs.push_back(std::move(p));
    }

    // 4. A new password-protected pack of text entries.
    uint64_t oursArchive = 0, zipArchive = 0;
    {
        Pair p;
        p.title = "Pack rebuild: " + std::to_string(kPackFiles) + " entries, " + std::to_string(kPackBytes / kMiB) +
                  " MiB of text, level 9, password";
        p.oursName = "RebuildZip";
        p.toolName = "zip -9 -P";
        const std::string oursPath = outDir + "/ours.paq";
        const std::string zipPath = outDir + "/zip.zip";
        p.runOurs = [=, &oursArchive] {
            std::vector<std::string> argv{self, "--job", "pack", oursPath, kPackPassword};
            argv.insert(argv.end(), packNames.begin(), packNames.end());
            ::unlink(oursPath.c_str());
            MeasuredRun::Figures f = MeasuredRun::Run(argv, packDir, false, kChildLimit);
            oursArchive = FileSize(oursPath);
            if (f.ok && oursArchive == 0) {
                f.ok = false;
                f.failure = "no pack written";
            }
            // The archive must open with the tool's own reader and password (not timed).
            if (f.ok && !MeasuredRun::Run({"unzip", "-tqq", "-P", kPackPassword, oursPath}, "", true, kChildLimit).ok) {
                f.ok = false;
                f.failure = "the pack does not test clean with unzip";
            }
            ::unlink(oursPath.c_str());
            return f;
        };
        p.runTool = [=, &zipArchive] {
            std::vector<std::string> argv{"zip", "-q", "-9", "-P", kPackPassword, zipPath};
            argv.insert(argv.end(), packNames.begin(), packNames.end());
            ::unlink(zipPath.c_str());
            MeasuredRun::Figures f = MeasuredRun::Run(argv, packDir, true, kChildLimit);
            zipArchive = FileSize(zipPath);
            ::unlink(zipPath.c_str());
            return f;
        };
        pairs.push_back(std::move(p));
    }

    const long floorKiB = MeasuredRun::OwnPrivateRssKiB();
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "qor_bench: round %d of %d\n", round + 1, rounds);
        for (Pair& p : pairs) {
            // Alternate which side goes first, so that neither always meets a cold start.
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (round % 2 == 0);
                MeasuredRun::Figures f = oursNow ? p.runOurs() : p.runTool();
                if (!f.ok) {
                    std::fprintf(stderr, "qor_bench: %s, %s: %s\n", p.title.c_str(),
                                 oursNow ? p.oursName.c_str() : p.toolName.c_str(), f.failure.c_str());
                    return 1;
                }
                (oursNow ? p.ours : p.tool).Add(f);
            }
        }
    }

    std::printf("\nqor_bench: best wall time of %d rounds and highest peak memory (max RSS) of each child\n",
                rounds);
    std::printf("process (forked from this driver, whose %.1f MiB of private memory may count in a peak).\n\n",
                MiBOfKiB(floorKiB));

    bool allMet = true;
    auto memoryLine = [&](const Pair& p, uint64_t largest, bool target) {
        const double limit = MiB(largest + kMemoryAllowance);
        const bool met = MiBOfKiB(p.ours.peakKiB) <= limit;
        if (target) {
            std::printf("  our peak %.1f MiB, target <= largest file + 32 MiB = %.1f MiB: %s\n",
                        MiBOfKiB(p.ours.peakKiB), limit, Verdict(met));
            allMet = allMet && met;
        } else {
            std::printf("  our peak %.1f MiB, largest file + 32 MiB = %.1f MiB (for information)\n",
                        MiBOfKiB(p.ours.peakKiB), limit);
        }
    };

    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const double ratio = p.tool.best / p.ours.best; // our speed over the tool's
        if (i < 2) {
            const uint64_t bytes = i == 0 ? kBigBytes : smallTotal;
            PrintPair(p, ratio, "throughput ours/curl");
            const bool met = ratio >= kFetchRatioTarget;
            allMet = allMet && met;
            std::printf(" (%.1f vs %.1f MiB/s), target >= %.2f: %s\n", MiB(bytes) / p.ours.best,
                        MiB(bytes) / p.tool.best, kFetchRatioTarget, Verdict(met));
            memoryLine(p, i == 0 ? kBigBytes : smallLargest, true);
        } else if (i == 2) {
            PrintPair(p, ratio, "throughput ours/curl");
            std::printf(" (%.1f vs %.1f MiB/s; for information)\n", MiB(kRunFiles * kRunFileBytes) / p.ours.best,
                        MiB(kRunFiles * kRunFileBytes) / p.tool.best);
            memoryLine(p, kRunFileBytes, true);
        } else {
            PrintPair(p, ratio, "speed ours/zip");
            const bool met = ratio >= 1.0;
            allMet = allMet && met;
            std::printf(", target >= 1.00 (no slower than zip): %s\n", Verdict(met));
            std::printf("  archives: ours %.1f MiB, zip's %.1f MiB\n", MiB(oursArchive), MiB(zipArchive));
            memoryLine(p, packLargest, false);
        }
        std::printf("\n");
    }
    allMet = ResumeBench::Run(self, data.PathOf("resume")) && allMet;
    std::printf("\nqor_bench: %s\n", allMet ? "all targets met" : "some targets MISSED");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--job") == 0)
        return BenchJobs::Run(std::vector<std::string>(argv + 2, argv + argc));

    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: qor_bench [--rounds N]\n");
            return 2;
        }
    }
    if (rounds < 1 || rounds > 20) {
        std::fprintf(stderr, "qor_bench: rounds must be 1 to 20\n");
        return 2;
    }
    try {
        return Drive(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor_bench: %s\n", e.what());
        return 2;
    }
}
