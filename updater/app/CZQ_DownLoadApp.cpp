#include "updater/app/CZQ_DownLoadApp.h"

#include "platform/sys/Diagnostics.h"
#include "updater/app/CZQ_DownLoadDlg.h"

CZQ_DownLoadApp theApp;

CZQ_DownLoadApp::CZQ_DownLoadApp() : CWinAppEx("QorUpdate")
{
}

BOOL CZQ_DownLoadApp::InitInstance()
{
    Diagnostics::SetDomain("QorUpdate");
    CWinAppEx::InitInstance();
    CZQ_DownLoadDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The program ends with the dialog.
    return FALSE;
}
