#pragma once
#include "platform/ui/CDialog.h"

// The client's About dialog (resource 100): program name, version and copyright, with an
// OK button. Modal, over its parent window when it has one. UI thread only.
class CAboutDlg : public CDialog
{
public:
    static constexpr UINT IDD = 100;
    explicit CAboutDlg(CWnd* pParent = nullptr) : CDialog(IDD, pParent) {}

    BOOL OnInitDialog() override;
};
