#include "updater/app/HeldBackFolder.h"

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "updater/engine/CMyDireVadir.h"

HeldBackFolder::HeldBackFolder(std::string programFolder)
    : m_strProgramFolder(std::move(programFolder)), m_strFolder(m_strProgramFolder + "/" + kFolderName)
{
}

bool HeldBackFolder::DiscardLeftover()
{
    if (!FileOps::Exists(m_strFolder))
        return false;
    Diagnostics::Printf("%s left by an unfinished update: removed, the next check fetches again", kFolderName);
    Discard();
    return true;
}

bool HeldBackFolder::Install()
{
    bool placed = MoveFolder(m_strFolder, m_strProgramFolder + "/");
    if (!placed)
        DeleteLocalList();
    CMyDireVadir::DelDir(m_strFolder);
    return placed;
}

void HeldBackFolder::Discard()
{
    CMyDireVadir::DelDir(m_strFolder);
    DeleteLocalList();
}

void HeldBackFolder::DeleteLocalList()
{
    FileOps::DeleteFile(m_strProgramFolder + "/" + kLocalListName);
}

bool HeldBackFolder::MoveFolder(const std::string& source, const std::string& target)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(source.c_str()), &::closedir);
    if (!dir)
        return !FileOps::Exists(source);
    bool all = true;
    std::string from = source.back() == '/' ? source : source + "/";
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::lstat((from + name).c_str(), &st) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            FileOps::CreateFolder(target + name);
            all = MoveFolder(from + name, target + name + "/") && all;
        } else if (!FileOps::MoveReplacing(from + name, target + name)) {
            // Replaced in one step when it can be: a reader sees the old file or the new one.
            Diagnostics::Printf("cannot replace %s", (target + name).c_str());
            all = false;
        }
    }
    return all;
}
