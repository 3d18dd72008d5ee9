#include "updater/app/CZQ_DownLoadApp.h"

#include "common/UpdateMessages.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/ProgramPath.h"
#include "platform/ui/WindowFunctions.h"
#include "updater/app/CZQ_DownLoadDlg.h"

CZQ_DownLoadApp theApp;

CZQ_DownLoadApp::CZQ_DownLoadApp() : CWinAppEx("QorUpdate"), m_folderLock(ProgramPath::Folder())
{
    m_bUsesOpenGL = false; // a dialog with a label and a bar
}

BOOL CZQ_DownLoadApp::InitInstance()
{
    Diagnostics::SetDomain("QorUpdate");
    CWinAppEx::InitInstance();
    // One cycle at a time (see m_folderLock); the window is looked for too, for an updater
    // of another copy of the programs, which the client would take for its own.
    if (!m_folderLock.IsHeld() || FindWindowA(nullptr, UpdateMessages::kUpdaterCaption)) {
        Diagnostics::Output("an update is already running; this updater ends");
        return FALSE;
    }
    CZQ_DownLoadDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The program ends with the dialog.
    return FALSE;
}
