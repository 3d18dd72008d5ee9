#pragma once
#include <memory>
#include <string>

#include "platform/ui/CWnd.h"

// A dialog built from a dialog resource: a GtkBuilder file embedded in the program under
// "/qor/dialogs/<id>.ui", whose controls carry their dialog ids as object ids and their
// positions and sizes in dialog units; the layer turns them into pixels for the dialog's
// font. The dialog's caption is its registered name; its class is "#32770".
class CDialog : public CWnd
{
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CDialog() override;

    // Builds the dialog, sends WM_INITDIALOG (OnInitDialog), shows it when OnInitDialog is
    // done and runs a loop until EndDialog or WM_QUIT. Returns EndDialog's result, or -1
    // when the resource cannot be loaded (IDCANCEL after WM_QUIT).
    virtual intptr_t DoModal();
    void EndDialog(int nResult);

    // Called once the controls exist and before the dialog is shown. TRUE: default focus.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // The control with dialog id nID, or null. The object lives as long as the dialog.
    CWnd* GetDlgItem(int nID);

    // Sets the window's icon from a PNG resource embedded under "/qor/icons/<id>.png".
    void SetIconResource(UINT nIDIcon);

    // Adds an item to the dialog's context menu (where the desktop gives a program no
    // system menu of its own); choosing it sends WM_SYSCOMMAND with nCommand.
    void AppendSystemMenuItem(UINT nCommand, const char* text);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
