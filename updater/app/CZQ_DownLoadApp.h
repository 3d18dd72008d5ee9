#pragma once
#include "platform/sys/FolderLock.h"
#include "platform/ui/CWinApp.h"

// The updater program: shows the progress dialog modally and ends when it closes.
class CZQ_DownLoadApp : public CWinAppEx
{
public:
    CZQ_DownLoadApp();
    BOOL InitInstance() override;

private:
    // One updater at a time in a program folder: a second one would take the first one's
    // held-back files for the leftovers of a dead cycle and remove them, or ask the user a
    // second time. Taken when the program object is made, before anything else runs, and
    // held until the process ends.
    FolderLock m_folderLock;
};
