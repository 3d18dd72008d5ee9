// Creating the engine: the configuration file it writes, the paths it derives from it.
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/sys/FileOps.h"
#include "tests/fixtures/ProgramFolder.h"
#include "tests/updater/engine/EngineFixture.h"

namespace {

EnginePtr MakeHttpEngine(const char* url, const char* folder = "")
{
    return EnginePtr(CMyDireVadir::CreateInstance("direvadir.ini", false, url, "direvadir.list",
                                                  "filelist_000.txt", "direvadir.html", folder, "", ""));
}

class EngineConfig : public ProgramFolderTest
{
};

TEST_F(EngineConfig, WritesTheConfigurationFileByteForByte)
{
    EnginePtr engine = MakeHttpEngine("http://127.0.0.1:8000/up");
    ASSERT_TRUE(engine);
    const std::string expected =
        "[main]\r\nFtpDownload = 0\r\n\r\n"
        "[Http]\r\nURLRoot\t\t\t= http://127.0.0.1:8000/up\r\nLocalListFile\t= direvadir.list\r\n"
        "RemoteListFile\t= filelist_000.txt\r\nDownloadListFile\t= direvadir.html\r\nLocalTempFolder\t= \r\n\r\n"
        "[Ftp]\r\nFtpSite\t\t\t= http://127.0.0.1:8000/up\r\nFtpUsername\t\t= \r\nFtpPassword\t\t= \r\n"
        "LocalListFile\t\t= direvadir.list\r\nRemoteListFile\t\t= filelist_000.txt\r\n"
        "DownloadListFile\t= direvadir.html\r\nLocalTempFolder\t= \r\n\r\n"
        "[Loader]\r\nLoadExe = CUpDate.exe\r\n";
    EXPECT_EQ(ReadText(PathOf("direvadir.ini")), expected);

    EngineProbe probe(engine.get());
    EXPECT_EQ(engine->GetLocalRootDir(), Folder());
    EXPECT_EQ(engine->GetLocalTempFolderDir(), "");
    EXPECT_EQ(probe.LocalListPath(), PathOf("direvadir.list"));
    EXPECT_EQ(probe.DownloadListPath(), PathOf("direvadir.html"));
    EXPECT_EQ(probe.RemoteListUrl(), "http://127.0.0.1:8000/up/filelist_000.txt");
    EXPECT_EQ(probe.LoadExe(), "CUpDate.exe");
    EXPECT_EQ(probe.FtpDownload(), 0);
}

TEST_F(EngineConfig, FolderArgumentGetsOneSeparator)
{
    struct Case
    {
        const char* folder;
        const char* iniRel;
        const char* listRel;
        const char* tempDir;
    } cases[] = {
        {"", "direvadir.ini", "direvadir.list", ""},
        {"cfg", "cfg/direvadir.ini", "cfg/direvadir.list", "cfg\\"},
        {"cfg\\", "cfg/direvadir.ini", "cfg/direvadir.list", "cfg\\"},
        {"cfg/", "cfg/direvadir.ini", "cfg/direvadir.list", "cfg/"},
    };
    for (const Case& c : cases) {
        EnginePtr engine = MakeHttpEngine("http://h/up", c.folder);
        EngineProbe probe(engine.get());
        EXPECT_EQ(probe.IniPath(), PathOf(c.iniRel)) << c.folder;
        EXPECT_TRUE(FileOps::IsRegularFile(PathOf(c.iniRel))) << c.folder;
        EXPECT_EQ(probe.LocalListPath(), PathOf(c.listRel)) << c.folder;
        EXPECT_EQ(engine->GetLocalTempFolderDir(), c.tempDir) << c.folder;
    }
}

TEST_F(EngineConfig, UrlRootEndingInSlashIsKeptAsItIs)
{
    EnginePtr engine = MakeHttpEngine("http://h/up/");
    EXPECT_EQ(EngineProbe(engine.get()).RemoteListUrl(), "http://h/up//filelist_000.txt");
}

TEST_F(EngineConfig, FtpPasswordStaysInMemoryOnly)
{
    EnginePtr engine(CMyDireVadir::CreateInstance("direvadir.ini", true, "127.0.0.1:2121", "direvadir.list",
                                                  "filelist_000.txt", "direvadir.html", "", "shop",
                                                  "s3cret-pass"));
    EngineProbe probe(engine.get());
    EXPECT_EQ(ReadText(PathOf("direvadir.ini")).find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(probe.FtpDownload(), 1);
    EXPECT_EQ(probe.FtpSite(), "127.0.0.1:2121");
    EXPECT_EQ(probe.FtpUser(), "shop");
    EXPECT_EQ(probe.FtpPassword(), "s3cret-pass");
    // The Ftp section has no URLRoot: paths on the server start at its root.
    EXPECT_EQ(probe.RemoteListUrl(), "/filelist_000.txt");
}

TEST_F(EngineConfig, CredentialsInTheAddressStayInMemoryAndTheFileIsPrivate)
{
    EnginePtr engine = MakeHttpEngine("http://shop:s3cret@127.0.0.1:8000/up");
    const std::string ini = ReadText(PathOf("direvadir.ini"));
    EXPECT_EQ(ini.find("s3cret"), std::string::npos);
    EXPECT_EQ(ini.find("shop"), std::string::npos);
    EXPECT_NE(ini.find("URLRoot\t\t\t= http://127.0.0.1:8000/up\r\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(PathOf("direvadir.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The requests still carry them.
    EXPECT_EQ(EngineProbe(engine.get()).RemoteListUrl(), "http://shop:s3cret@127.0.0.1:8000/up/filelist_000.txt");
}

TEST_F(EngineConfig, FirstFormReadsAHandWrittenFile)
{
    WriteText(PathOf("upd.ini"),
              "[main]\nFtpDownload=1\n[Ftp]\nURLRoot=/pub\nFtpSite=ftp.local\nFtpUsername=u\nFtpPassword=p w\n"
              "LocalListFile=l.list\nRemoteListFile=r.txt\nDownloadListFile=d.html\nLocalTempFolder=tmp\n"
              "[Loader]\nLoadExe=prog --flag\n");
    EnginePtr engine(CMyDireVadir::CreateInstance("upd.ini", ""));
    EngineProbe probe(engine.get());
    EXPECT_EQ(probe.FtpPassword(), "p"); // the reader keeps a value's first word
    EXPECT_EQ(probe.RemoteListUrl(), "/pub/r.txt");
    EXPECT_EQ(probe.LocalListPath(), PathOf("tmp/l.list"));
    EXPECT_EQ(probe.DownloadListPath(), PathOf("tmp/d.html"));
    EXPECT_EQ(probe.LoadExe(), "prog");
    EXPECT_EQ(ReadText(PathOf("upd.ini")).substr(0, 6), "[main]"); // first form writes nothing
}

TEST_F(EngineConfig, ExistingFileIsReplaced)
{
    WriteText(PathOf("direvadir.ini"), "[main]\nFtpDownload=1\n[Ftp]\nFtpSite=old\n");
    EnginePtr engine = MakeHttpEngine("http://new/up");
    EngineProbe probe(engine.get());
    EXPECT_EQ(probe.FtpDownload(), 0);
    EXPECT_EQ(probe.UrlRoot(), "http://new/up");
}

TEST_F(EngineConfig, UnusableFileLeavesAnEmptyConfigurationAndTheCheckFails)
{
    for (const char* content : {"[Http]\nURLRoot=http://h\n", "[main]\nFtpDownload=0\n", ""}) {
        WriteText(PathOf("direvadir.ini"), content);
        EnginePtr engine(CMyDireVadir::CreateInstance("direvadir.ini", ""));
        EngineProbe probe(engine.get());
        EXPECT_EQ(probe.RemoteListUrl(), "") << content;
        EXPECT_EQ(probe.LocalListPath(), "") << content;
        EXPECT_FALSE(engine->DownLoadFileList()) << content;
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed) << content;
    }
}

TEST_F(EngineConfig, GetDirectoryStartsTheLoaderProgram)
{
    WriteText(PathOf("a.ini"), "[main]\n[Http]\n[Loader]\nLoadExe=true\n");
    EnginePtr ok(CMyDireVadir::CreateInstance("a.ini", ""));
    EXPECT_EQ(EngineProbe(ok.get()).GetDirectory(), 1);
    WriteText(PathOf("b.ini"), "[main]\n[Http]\n[Loader]\nLoadExe=no-such-program-qor\n");
    EnginePtr missing(CMyDireVadir::CreateInstance("b.ini", ""));
    EXPECT_EQ(EngineProbe(missing.get()).GetDirectory(), 0);
}

} // namespace
