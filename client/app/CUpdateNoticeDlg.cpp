#include "client/app/CUpdateNoticeDlg.h"

#include "client/app/CMainFrame.h"
#include "common/UpdateMessages.h"
#include "platform/sys/Diagnostics.h"
#include "platform/ui/WindowFunctions.h"

CUpdateNoticeDlg::CUpdateNoticeDlg(CMainFrame* pFrame) : CDialog(IDD, pFrame), m_pFrame(pFrame)
{
}

void CUpdateNoticeDlg::OnOK()
{
    SendAnswer(UpdateMessages::InstallNow);
    CDialog::OnOK();
}

void CUpdateNoticeDlg::OnCancel()
{
    SendAnswer(UpdateMessages::InstallLater);
    CDialog::OnCancel();
}

void CUpdateNoticeDlg::SendAnswer(uintptr_t code)
{
    if (m_bAnswered || !m_pFrame || !m_pFrame->m_hUpdaterWnd)
        return;
    m_bAnswered = true;
    int32_t payload = 0; // the block's bytes carry no meaning; only the code counts
    COPYDATASTRUCT data{code, sizeof payload, &payload};
    Diagnostics::Printf("answer %lu to the updater", static_cast<unsigned long>(code));
    SendMessageA(m_pFrame->m_hUpdaterWnd, WM_COPYDATA, reinterpret_cast<WPARAM>(m_pFrame->GetSafeHwnd()),
                 reinterpret_cast<LPARAM>(&data));
}
