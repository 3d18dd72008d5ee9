#include "platform/ui/CMessageBox.h"

#include <gtk/gtk.h>

#include "platform/sys/Diagnostics.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/ModalBox.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/UiLog.h"

namespace {

constexpr const char* kBoxClass = "#32770";
// The programs speak Chinese whatever the desktop's language; the toolkit's own OK button
// would follow the locale.
constexpr const char* kOkText = "确定";

} // namespace

CMessageBox::CMessageBox(CWnd* pOwner, std::string text, std::string caption) : m_strMessage(std::move(text))
{
    m_pParentWnd = pOwner;
    m_strText = std::move(caption);
}

CMessageBox::~CMessageBox()
{
    DestroyWindow();
}

int CMessageBox::DoModal()
{
    if (GetSafeHwnd() || m_running)
        return -1;
    GtkWindow* owner = m_pParentWnd && m_pParentWnd->GetSafeHwnd() ? m_pParentWnd->GetNative().TopLevel() : nullptr;
    GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                            m_strMessage.c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), kOkText, GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(box), m_strText.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    ModalBox::MakeBare(GTK_WINDOW(box));
    m_pNative->Attach(box, true);
    // Every answer, Escape and the close button included, arrives as a response; the
    // handlers go with the window.
    m_pNative->Connect("response", G_CALLBACK(+[](GtkDialog*, gint, CMessageBox* self) { self->End(IDOK); }), this);
    m_pNative->Connect("delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, CMessageBox* self) -> gboolean {
                           self->SendMessage(WM_CLOSE);
                           return TRUE;
                       }),
                       this);
    RegisterTopLevel(kBoxClass);

    m_result = IDCANCEL;
    if (!MessageLoop::QuitPending()) {
        // What the user was told, for whoever reads the terminal's log later.
        Diagnostics::Output(UiLog::MessageBoxShown(m_strText, m_strMessage).c_str());
        gtk_widget_show(box);
        m_modalId = MessageLoop::NewModalId();
        m_running = true;
        MessageLoop::RunModal(m_modalId);
        m_running = false;
    }
    int result = m_result;
    DestroyWindow();
    return result;
}

void CMessageBox::End(int result)
{
    m_result = result;
    if (m_running)
        MessageLoop::EndModal(m_modalId);
}

LRESULT CMessageBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        End(IDOK);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
