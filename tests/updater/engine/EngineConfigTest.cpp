// Creating the engine: the configuration file it writes, the paths it derives from it.
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/sys/FileOps.h"
#include "tests/fixtures/ProgramFolder.h"
#include "tests/updater/engine/EngineFixture.h"
#include "updater/engine/EngineConfig.h"

namespace {

EnginePtr MakeHttpEngine(const char* url, const char* folder = "")
{
    return EnginePtr(CMyDireVadir::CreateInstance("direvadir.ini", false, url, "direvadir.list",
                                                  "filelist_000.txt", "direvadir.html", folder, "", ""));
}

// A configuration written and loaded as the engine's second form of CreateInstance does it.
EngineConfig Written(bool ftp, const char* url, const char* folder = "", const char* user = "",
                     const char* password = "")
{
    EngineConfig config("direvadir.ini", folder);
    EXPECT_TRUE(config.Write(ftp, url, "direvadir.list", "filelist_000.txt", "direvadir.html", folder, user, password));
    config.Load();
    return config;
}

// A configuration read from an existing file, as the first form does it.
EngineConfig Loaded(const char* iniName)
{
    EngineConfig config(iniName, "");
    config.Load();
    return config;
}

class EngineConfigFile : public ProgramFolderTest
{
};

TEST_F(EngineConfigFile, WritesTheConfigurationFileByteForByte)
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

    EXPECT_EQ(engine->GetLocalRootDir(), Folder());
    EXPECT_EQ(engine->GetLocalTempFolderDir(), "");
    EXPECT_EQ(engine->GetLocalListPath(), PathOf("direvadir.list"));

    const EngineConfig config = Loaded("direvadir.ini");
    EXPECT_EQ(config.IniPath(), PathOf("direvadir.ini"));
    EXPECT_EQ(config.LocalRootDir(), Folder());
    EXPECT_EQ(FileOps::ParentOf(config.ExePath()), Folder());
    EXPECT_EQ(config.LocalListPath(), PathOf("direvadir.list"));
    EXPECT_EQ(config.DownloadListPath(), PathOf("direvadir.html"));
    EXPECT_EQ(config.RemoteListUrl(), "http://127.0.0.1:8000/up/filelist_000.txt");
    EXPECT_EQ(config.DownloadFolder(), Folder() + "/downLoadFile/");
    EXPECT_EQ(config.LoadExe(), "CUpDate.exe");
    EXPECT_FALSE(config.UsesFtp());
}

TEST_F(EngineConfigFile, FolderArgumentGetsOneSeparator)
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
        EXPECT_TRUE(FileOps::IsRegularFile(PathOf(c.iniRel))) << c.folder;
        EXPECT_EQ(engine->GetLocalListPath(), PathOf(c.listRel)) << c.folder;
        EXPECT_EQ(engine->GetLocalTempFolderDir(), c.tempDir) << c.folder;
        const EngineConfig config = Written(false, "http://h/up", c.folder);
        EXPECT_EQ(config.IniPath(), PathOf(c.iniRel)) << c.folder;
        EXPECT_EQ(config.LocalListPath(), PathOf(c.listRel)) << c.folder;
    }
}

TEST_F(EngineConfigFile, UrlRootEndingInSlashIsKeptAsItIs)
{
    EXPECT_EQ(Written(false, "http://h/up/").RemoteListUrl(), "http://h/up//filelist_000.txt");
}

TEST_F(EngineConfigFile, FtpPasswordStaysInMemoryOnly)
{
    const EngineConfig config = Written(true, "127.0.0.1:2121", "", "shop", "s3cret-pass");
    EXPECT_EQ(ReadText(PathOf("direvadir.ini")).find("s3cret-pass"), std::string::npos);
    EXPECT_TRUE(config.UsesFtp());
    EXPECT_EQ(config.FtpSite(), "127.0.0.1:2121");
    EXPECT_EQ(config.FtpUsername(), "shop");
    EXPECT_EQ(config.FtpPassword(), "s3cret-pass");
    // The Ftp section has no URLRoot: paths on the server start at its root.
    EXPECT_EQ(config.RemoteListUrl(), "/filelist_000.txt");
    EXPECT_EQ(config.RemoteLocation("res\\a b.txt"), "/res/a b.txt"); // not escaped over FTP
    // Read again without the secret in memory, the file has none.
    EXPECT_EQ(Loaded("direvadir.ini").FtpPassword(), "");
}

TEST_F(EngineConfigFile, CredentialsInTheAddressStayInMemoryAndTheFileIsPrivate)
{
    const EngineConfig config = Written(false, "http://shop:s3cret@127.0.0.1:8000/up");
    const std::string ini = ReadText(PathOf("direvadir.ini"));
    EXPECT_EQ(ini.find("s3cret"), std::string::npos);
    EXPECT_EQ(ini.find("shop"), std::string::npos);
    EXPECT_NE(ini.find("URLRoot\t\t\t= http://127.0.0.1:8000/up\r\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(PathOf("direvadir.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The requests still carry them.
    EXPECT_EQ(config.RemoteListUrl(), "http://shop:s3cret@127.0.0.1:8000/up/filelist_000.txt");
    EXPECT_EQ(config.RemoteLocation("res\\a b.txt"), "http://shop:s3cret@127.0.0.1:8000/up/res/a%20b.txt");

    // The engine hands them to its configuration too: the list it asks for (here from a port
    // that refuses) is named with them.
    EnginePtr engine = MakeHttpEngine("http://shop:s3cret@127.0.0.1:1/up");
    EXPECT_EQ(ReadText(PathOf("direvadir.ini")).find("s3cret"), std::string::npos);
    EXPECT_FALSE(engine->DownLoadFileList());
    EXPECT_STREQ(engine->GetCurDownFileInfo().szFileName, "http://shop:s3cret@127.0.0.1:1/up/filelist_000.txt");
}

TEST_F(EngineConfigFile, FirstFormReadsAHandWrittenFile)
{
    WriteText(PathOf("upd.ini"),
              "[main]\nFtpDownload=1\n[Ftp]\nURLRoot=/pub\nFtpSite=ftp.local\nFtpUsername=u\nFtpPassword=p w\n"
              "LocalListFile=l.list\nRemoteListFile=r.txt\nDownloadListFile=d.html\nLocalTempFolder=tmp\n"
              "[Loader]\nLoadExe=prog --flag\n");
    EnginePtr engine(CMyDireVadir::CreateInstance("upd.ini", ""));
    EXPECT_EQ(engine->GetLocalListPath(), PathOf("tmp/l.list"));
    const EngineConfig config = Loaded("upd.ini");
    EXPECT_EQ(config.FtpPassword(), "p"); // the reader keeps a value's first word
    EXPECT_EQ(config.RemoteListUrl(), "/pub/r.txt");
    EXPECT_EQ(config.LocalListPath(), PathOf("tmp/l.list"));
    EXPECT_EQ(config.DownloadListPath(), PathOf("tmp/d.html"));
    EXPECT_EQ(config.DownloadFolder(), Folder() + "/tmp/downLoadFile/");
    EXPECT_EQ(config.LoadExe(), "prog");
    EXPECT_EQ(ReadText(PathOf("upd.ini")).substr(0, 6), "[main]"); // first form writes nothing
}

TEST_F(EngineConfigFile, ExistingFileIsReplaced)
{
    WriteText(PathOf("direvadir.ini"), "[main]\nFtpDownload=1\n[Ftp]\nFtpSite=old\n");
    const EngineConfig config = Written(false, "http://new/up");
    EXPECT_FALSE(config.UsesFtp());
    EXPECT_EQ(config.UrlRoot(), "http://new/up");
}

TEST_F(EngineConfigFile, UnusableFileLeavesAnEmptyConfigurationAndTheCheckFails)
{
    for (const char* content : {"[Http]\nURLRoot=http://h\n", "[main]\nFtpDownload=0\n", ""}) {
        WriteText(PathOf("direvadir.ini"), content);
        EngineConfig config("direvadir.ini", "");
        EXPECT_FALSE(config.Load()) << content;
        EXPECT_EQ(config.RemoteListUrl(), "") << content;
        EXPECT_EQ(config.LocalListPath(), "") << content;
        EnginePtr engine(CMyDireVadir::CreateInstance("direvadir.ini", ""));
        EXPECT_EQ(engine->GetLocalListPath(), "") << content;
        EXPECT_FALSE(engine->DownLoadFileList()) << content;
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        EXPECT_EQ(status.nStatus, CMyDireVadir::kFailed) << content;
    }
}

TEST_F(EngineConfigFile, StartLoaderRunsTheLoaderCommandLine)
{
    WriteText(PathOf("a.ini"), "[main]\n[Http]\n[Loader]\nLoadExe=true\n");
    EXPECT_EQ(Loaded("a.ini").StartLoader(), 1);
    WriteText(PathOf("b.ini"), "[main]\n[Http]\n[Loader]\nLoadExe=no-such-program-qor\n");
    EXPECT_EQ(Loaded("b.ini").StartLoader(), 0);
}

} // namespace
