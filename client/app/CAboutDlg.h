#pragma once
#include "platform/ui/CDialog.h"

// The client's About dialog (resource 100): program name, version and copyright, with an
// OK button. Modal. UI thread only.
class CAboutDlg : public CDialog
{
public:
    static constexpr UINT IDD = 100;
    CAboutDlg() : CDialog(IDD) {}

    BOOL OnInitDialog() override;
};
