#pragma once
#include "platform/ui/CDialog.h"

class CMainFrame;

// The question once the updater has downloaded an update (resource 312): "确定" (or Enter)
// answers InstallNow, "取消" (or Escape) InstallLater. The answer goes to the updater's
// window the frame last found, before the dialog closes, and waits for the updater, which
// answers InstallNow with ClientExit inside it. No updater window: nothing is sent. Modal
// over the frame. UI thread only.
class CUpdateNoticeDlg : public CDialog
{
public:
    static constexpr UINT IDD = 312;
    explicit CUpdateNoticeDlg(CMainFrame* pFrame);

    void OnOK() override;
    void OnCancel() override;

    CMainFrame* m_pFrame = nullptr;

private:
    // Sends the code once; a second press while the first answer is under way sends nothing.
    void SendAnswer(uintptr_t code);

    bool m_bAnswered = false;
};
