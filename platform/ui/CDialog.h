#pragma once
#include <memory>
#include <string>

#include "platform/ui/CWnd.h"

// A dialog built from a dialog resource. The dialog's caption is its registered name; its
// class is "#32770". UI thread only.
//
// Dialog resources are GtkBuilder files embedded in the program with GResource under
// "/qor/dialogs/<id>.ui" (cmake/QorResources.cmake: qor_add_resources). In such a file:
// - the dialog is the file's GtkWindow (or GtkDialog); when there are several, the one
//   with the id "dialog". Its "title" is the caption, its "default-width" and
//   "default-height" the size of its client area in dialog units; "resizable" False is a
//   fixed ("modal") frame; a GtkWindow's normal type hint lets the desktop minimize it;
//   "deletable" False is a caption bar without system menu or close box: the dialog draws
//   its caption bar itself and the window manager offers neither minimising, maximising nor
//   closing (ModalBox);
// - its controls sit in a GtkFixed: the window's child, or for a GtkDialog the first
//   GtkFixed inside it;
// - each control is a direct child of the GtkFixed: a GtkLabel (static text, CStatic), a
//   GtkProgressBar (CProgressCtrl) or a GtkButton (CButton; a click sends WM_COMMAND with
//   its id). Its dialog id is its builder object id ("1001"); its position is the GtkFixed
//   child properties "x" and "y", its size "width-request" and "height-request", all in
//   dialog units. A control shows only with "visible" True; other controls stay hidden;
// - the dialog font is "Sans 9"; a dialog unit is a quarter of its average character width
//   across and an eighth of its height down (DialogUnits: the height is that of a line of
//   Latin and Chinese text), measured on the screen when the dialog is made.
class CDialog : public CWnd
{
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CDialog() override;

    // Builds the dialog, registers it, sends WM_INITDIALOG (OnInitDialog), shows it when
    // OnInitDialog is done and runs a loop until EndDialog or WM_QUIT, then destroys it.
    // Returns EndDialog's result; IDCANCEL after WM_QUIT (which then also ends the outer
    // loops) or when the window was destroyed otherwise; -1 when the resource cannot be
    // loaded or the dialog runs already.
    virtual intptr_t DoModal();
    // Ends DoModal's loop with nResult; the window is hidden at once.
    void EndDialog(int nResult);

    // Called once the controls exist and before the dialog is shown. TRUE: default focus.
    virtual BOOL OnInitDialog();
    // WM_COMMAND IDOK: EndDialog(IDOK).
    virtual void OnOK();
    // WM_COMMAND IDCANCEL, Escape, the close button (WM_CLOSE): EndDialog(IDCANCEL).
    virtual void OnCancel();

    // The control with dialog id nID, or null: a CStatic, CProgressCtrl or CButton for a
    // label, progress bar or button. The object belongs to the dialog and lives as long as
    // the dialog's window.
    CWnd* GetDlgItem(int nID);

    // Sets the window's icon from a PNG resource embedded under "/qor/icons/<id>.png"; kept
    // for every later showing of the dialog. A missing resource leaves the icon as it is.
    void SetIconResource(UINT nIDIcon);

    // Adds an item to the dialog's context menu (where the desktop gives a program no
    // system menu of its own); choosing it sends WM_SYSCOMMAND with nCommand. "&" marks
    // the next character as the item's mnemonic and is not shown ("&&" shows one "&"); a
    // null or empty text adds a separator. The items belong to the dialog's window.
    void AppendSystemMenuItem(UINT nCommand, const char* text);

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL DestroyWindow() override;

protected:
    UINT m_nIDTemplate;

private:
    bool Create();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
