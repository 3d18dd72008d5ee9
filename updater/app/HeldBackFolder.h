#pragma once
#include <string>
#include <vector>

#include "platform/sys/ThreadChecker.h"

// The files of an update cycle that wait for the user's consent: the held-back folder
// "ZQ_Temp" in the program folder, and the local list "direvadir.list", which already
// records them as installed once the download run has ended. Used by the updater's dialog
// (UI thread) before a check and after the user's answer. Failures to delete are ignored.
class HeldBackFolder
{
public:
    static constexpr const char* kFolderName = "ZQ_Temp";
    static constexpr const char* kLocalListName = "direvadir.list";

    // programFolder without a trailing "/".
    explicit HeldBackFolder(std::string programFolder);

    // A cycle that did not end (the updater killed, the machine off, the dialog closed before
    // the answer) leaves the folder behind while the local list records its files. Removes
    // both, as a declined update does, so that the next check fetches those files again.
    // True when there was such a folder.
    bool DiscardLeftover();

    // The user agreed: moves the folder's tree into the program folder, replacing files of
    // the same name, then deletes the folder. A file that cannot be put in place also removes
    // the local list, which would otherwise claim it. What was moved is on disk when it
    // returns. True when every file was placed.
    bool Install();

    // The program-folder path of every file Install would put in place.
    std::vector<std::string> Targets() const;

    // The update is declined or failed: deletes the folder and the local list.
    void Discard();

    void DeleteLocalList();

    const std::string& Path() const { return m_strFolder; }

private:
    ThreadChecker m_thread;
    std::string m_strProgramFolder;
    std::string m_strFolder;
};
