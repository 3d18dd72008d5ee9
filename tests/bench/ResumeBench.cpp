/*
 * Serves a 50 MiB pseudo-random file and a binary list with one record for it through
 * HttpTestServer, with a fault that cuts every answer for big.bin after 5 MiB. It then runs this
 * binary's engine job against that server from a fresh program folder. Afterwards it reads the
 * byte count the job leaves in received-bytes and compares the installed big.bin with the served
 * content, printing the ratio and verdict.
 */
#include "tests/bench/ResumeBench.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/bench/MeasuredRun.h"
#include "tests/fixtures/HttpTestServer.h"
#include "updater/engine/CFileDesc.h"
#include "updater/engine/ListFile.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kFileBytes = 50 * kMiB;
constexpr long long kCutBytes = 5 * kMiB;
constexpr double kTarget = 1.1; // bytes received over the file's size

std::string Content()
{
    std::string s(kFileBytes, '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        // Only the state's top byte is used, as the low bits of this kind of generator repeat with
        // short periods; the fixed seed makes the content the same on every call.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

} // namespace

bool ResumeBench::Run(const std::string& self, const std::string& folder)
{
    std::fprintf(stderr, "qor_bench: resumed download...\n");
    const std::string content = Content();
    HttpTestServer http;
    http.AddFile("big.bin", content);
    CFileDesc r{};
    ListFile::SetField(r.m_szFileName, "big.bin");
    ListFile::SetField(r.m_szTargetPath, "big.bin");
    ListFile::SetField(r.m_szStamp, "resume-bench");
    r.m_nFileSize = static_cast<int32_t>(kFileBytes);
    // The list is a 4-byte record count followed by the raw record, both in host byte order.
    std::string list(4 + sizeof r, '\0');
    const int32_t count = 1;
    std::memcpy(list.data(), &count, 4);
    std::memcpy(list.data() + 4, &r, sizeof r);
    http.AddFile("filelist_000.txt", list);
    HttpTestServer::Fault cut;
    cut.cutAfter = kCutBytes;
    http.SetFault("/big.bin", cut);

    // A fresh program folder holding only the binary: the engine works beside it.
    const std::string program = folder + "/program";
    std::error_code e;
    fs::create_directories(program, e);
    const std::string copy = program + "/qor_bench";
    // A hard link avoids copying the binary; if linking fails, for example across file systems,
    // the binary is copied instead.
    fs::create_hard_link(self, copy, e);
    if (e)
        fs::copy_file(self, copy, e);
    MeasuredRun::Options options;
    options.cwd = program;
    options.limit = std::chrono::seconds(240);
    MeasuredRun::Figures f = MeasuredRun::Run({copy, "--job", "engine", http.Url("")}, options);

    unsigned long long received = 0;
    std::ifstream(program + "/received-bytes") >> received;
    std::ifstream in(program + "/big.bin", std::ios::binary);
    std::stringstream installed;
    installed << in.rdbuf();
    const bool whole = f.ok && installed.str() == content;
    // For example, 55 MiB received for the 50 MiB file gives exactly 1.1, which still meets the
    // target.
    const double ratio = static_cast<double>(received) / static_cast<double>(kFileBytes);
    const bool met = whole && ratio <= kTarget;
    std::printf("Resumed download: one %llu MiB file, every answer cut after %llu MiB (%d requests)\n",
                static_cast<unsigned long long>(kFileBytes / kMiB), static_cast<unsigned long long>(kCutBytes / kMiB),
                http.RequestCount("/big.bin"));
    std::printf("  %llu bytes received, %.3f times the file's size, target <= %.1f; file %s: %s\n", received, ratio,
                kTarget, whole ? "installed whole" : "NOT installed", met ? "met" : "MISSED");
    if (!f.ok)
        std::printf("  the run failed: %s\n", f.failure.c_str());
    // The folder is removed whether the run passed or not.
    fs::remove_all(program, e);
    return met;
}
