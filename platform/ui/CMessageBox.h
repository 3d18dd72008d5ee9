#pragma once
#include <string>

#include "platform/ui/CWnd.h"

// A message box: a line of text under a caption, with an OK button that reads "确定" in every
// locale, modal over its owner. Its caption bar has no system menu and no close box
// (ModalBox): the window manager offers neither minimising nor closing it.
// While it shows it is a top-level window of class "#32770" under its caption, as a dialog
// is, so that other programs (and tests) find it. Its caption and text go to the diagnostics
// when it shows. UI thread only.
class CMessageBox : public CWnd
{
public:
    // pOwner may be null; the box then stands alone.
    CMessageBox(CWnd* pOwner, std::string text, std::string caption);
    ~CMessageBox() override;

    // Shows the box and runs a loop until it is closed (OK, Enter, Escape, a close request
    // of the window manager): IDOK; or until WM_QUIT, which stays pending for the outer loops: IDCANCEL.
    // -1 when it shows already.
    int DoModal();

    // WM_CLOSE closes the box as OK does.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void End(int result);

    std::string m_strMessage;
    uint64_t m_modalId = 0;
    bool m_running = false;
    int m_result = IDCANCEL;
};
