#pragma once
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/HttpTestServer.h"
#include "tests/fixtures/ProgramFolder.h"
#include "updater/engine/CMyDireVadir.h"
#include "updater/engine/ListFile.h"

struct EngineDeleter
{
    void operator()(CMyDireVadir* e) const { e->Release(); }
};
using EnginePtr = std::unique_ptr<CMyDireVadir, EngineDeleter>;

// A record as the publishing tool would write it; the stamp is whatever the test says.
inline CFileDesc Record(const std::string& name, const std::string& stamp, int32_t size,
                        const std::string& target = "")
{
    CFileDesc r{};
    ListFile::SetField(r.m_szFileName, name);
    ListFile::SetField(r.m_szStamp, stamp);
    ListFile::SetField(r.m_szTargetPath, target.empty() ? name : target);
    r.m_nFileSize = size;
    return r;
}

inline CFileDesc PackedRecord(const std::string& name, const std::string& stamp, int32_t size,
                              const std::string& packName, const std::string& packPath, const std::string& entry)
{
    CFileDesc r = Record(name, stamp, size, entry);
    r.m_nPackFlag = 1;
    ListFile::SetField(r.m_szPackName, packName);
    ListFile::SetField(r.m_szPackPath, packPath);
    return r;
}

// The bytes of a list file holding records under the given count.
inline std::string ListBytesWithCount(const std::vector<CFileDesc>& records, int32_t count)
{
    std::string bytes(reinterpret_cast<const char*>(&count), 4);
    bytes.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(CFileDesc));
    return bytes;
}

inline std::string ListBytes(const std::vector<CFileDesc>& records)
{
    return ListBytesWithCount(records, static_cast<int32_t>(records.size()));
}

// Tests of the engine against the local HTTP server, from a temporary program folder.
class EngineTest : public ProgramFolderTest
{
protected:
    EnginePtr MakeEngine(const std::string& url)
    {
        return EnginePtr(CMyDireVadir::CreateInstance("direvadir.ini", false, url.c_str(), "direvadir.list",
                                                      "filelist_000.txt", "direvadir.html", "", "", ""));
    }
    EnginePtr MakeEngine() { return MakeEngine(http.Url("")); }

    // Serves files and a list of them (name -> content; the list's stamps are "s-" + content
    // size so that a test can change a file by changing its content length).
    std::vector<CFileDesc> ServeFiles(const std::map<std::string, std::string>& files, const std::string& prefix = "")
    {
        std::vector<CFileDesc> records;
        for (const auto& [name, content] : files) {
            std::string urlPath = name;
            for (char& c : urlPath)
                if (c == '\\')
                    c = '/';
            http.AddFile(urlPath, content);
            records.push_back(Record(name, "stamp-" + std::to_string(std::hash<std::string>{}(content)),
                                     static_cast<int32_t>(content.size()), prefix + name));
        }
        http.AddFile("filelist_000.txt", ListBytes(records));
        return records;
    }

    void WriteLocalList(const std::vector<CFileDesc>& records) { WriteText(PathOf("direvadir.list"), ListBytes(records)); }

    // Polls until the run ends (kind 4 or 5) or the time is up; returns the last status.
    static tagDownLoadStatus WaitForEnd(CMyDireVadir* engine, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        tagDownLoadStatus status{};
        auto end = std::chrono::steady_clock::now() + limit;
        do {
            engine->GetDownLoadStatus(&status);
            if (status.nStatus == CMyDireVadir::kFinished || status.nStatus == CMyDireVadir::kFailed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return status;
    }

    // Checks for an update and, when there is one, runs the download to its end.
    static tagDownLoadStatus CheckAndRun(CMyDireVadir* engine)
    {
        bool found = engine->DownLoadFileList();
        EXPECT_TRUE(found) << "nothing to download";
        if (!found)
            return tagDownLoadStatus{};
        EXPECT_EQ(engine->BeginDown(), 1);
        return WaitForEnd(engine);
    }

    // The diagnostic lines written while work runs (GLib writes its debug log to standard output).
    static std::string DiagnosticsOf(const std::function<void()>& work)
    {
        setenv("G_MESSAGES_DEBUG", "all", 1);
        testing::internal::CaptureStdout();
        work();
        std::string text = testing::internal::GetCapturedStdout();
        unsetenv("G_MESSAGES_DEBUG");
        return text;
    }

    static std::vector<std::string> Names(const std::vector<CFileDesc>& records)
    {
        std::vector<std::string> names;
        for (const CFileDesc& r : records)
            names.push_back(r.m_szFileName);
        return names;
    }

    HttpTestServer http;
};
