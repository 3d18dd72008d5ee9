#include "client/app/CAboutDlg.h"

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIconResource(128);
    return TRUE;
}
