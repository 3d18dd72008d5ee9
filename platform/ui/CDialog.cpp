/*
 * Builds a dialog from a GtkBuilder resource chosen by its template id. Dialog-unit positions are
 * converted to pixels, and each widget whose builder id is a decimal number is wrapped in a CWnd
 * subclass. Close, Escape, button clicks and context-menu items become WM_CLOSE, WM_COMMAND and
 * WM_SYSCOMMAND sent to the dialog, and DefWindowProc routes these to OnOK and OnCancel. DoModal
 * runs Create, WM_INITDIALOG and a nested modal loop; EndDialog records the result and ends that
 * loop. Impl holds the builder, controls, menu and modal state, which ReleaseParts drops before
 * the window itself goes.
 */
#include "platform/ui/CDialog.h"

#include <map>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "platform/ui/CButton.h"
#include "platform/ui/CProgressCtrl.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/GObjectPtr.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/ModalBox.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/WindowIcon.h"

namespace {

constexpr const char* kDialogClass = "#32770";
// The key under which each menu item keeps its command id, read back by OnMenuItem.
constexpr const char* kCommandKey = "qor-command";

// The dialog font for every dialog window and its controls, and controls that keep the
// sizes their resource gives them (the theme's minimum sizes are for roomier layouts).
constexpr const char* kStyleClass = "qor-dialog";
constexpr const char* kStyle = R"css(
.qor-dialog { font-family: Sans; font-size: 9pt; }
.qor-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }
.qor-dialog progressbar trough, .qor-dialog progressbar progress { min-height: 0; min-width: 0; }
)css";

// The provider is installed once per process on the default screen; when no screen exists yet it
// returns and tries again on the next Create.
void InstallStyle()
{
    static GObjectPtr<GtkCssProvider> provider;
    GdkScreen* screen = gdk_screen_get_default();
    if (provider || !screen)
        return;
    provider.reset(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The dialog units of the font the window draws with.
DialogUnits MeasureUnits(GtkWidget* window)
{
    // Measures in a layout made from the window's own Pango context, so the units follow the font
    // the window draws with.
    GObjectPtr<PangoContext> context(gtk_widget_create_pango_context(window));
    GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
    int width = 0, height = 0, unused = 0;
    pango_layout_set_text(layout.get(), DialogUnits::kAlphabet, -1);
    pango_layout_get_pixel_size(layout.get(), &width, &unused);
    pango_layout_set_text(layout.get(), DialogUnits::kLineSample, -1);
    pango_layout_get_pixel_size(layout.get(), &unused, &height);
    return DialogUnits(DialogUnits::AverageCharWidth(width), height);
}

GtkWidget* FindFixed(GtkWidget* widget)
{
    // A depth-first search that returns the first GtkFixed found, counting the widget itself
    // first.
    if (GTK_IS_FIXED(widget))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item && !found; item = item->next)
        found = FindFixed(GTK_WIDGET(item->data));
    g_list_free(children);
    return found;
}

GtkWindow* FindDialogWindow(GtkBuilder* builder)
{
    GtkWindow* found = nullptr;
    GSList* objects = gtk_builder_get_objects(builder);
    for (GSList* item = objects; item; item = item->next) {
        if (!GTK_IS_WINDOW(item->data))
            continue;
        const char* name = gtk_buildable_get_name(GTK_BUILDABLE(item->data));
        // The first window found is taken, but one whose builder name is dialog replaces any
        // other.
        if (!found || g_strcmp0(name, "dialog") == 0)
            found = GTK_WINDOW(item->data);
    }
    g_slist_free(objects);
    return found;
}

// Top-level windows of the resource other than keep are not used; they are destroyed.
void DestroyOtherWindows(GtkBuilder* builder, GtkWindow* keep)
{
    GSList* objects = gtk_builder_get_objects(builder);
    for (GSList* item = objects; item; item = item->next) {
        if (GTK_IS_WINDOW(item->data) && item->data != keep)
            gtk_widget_destroy(GTK_WIDGET(item->data));
    }
    g_slist_free(objects);
}

// Positions and sizes in the resource are dialog units; the controls get them in pixels.
void LayOut(GtkWindow* window, GtkWidget* fixed, const DialogUnits& units)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
    for (GList* item = children; item; item = item->next) {
        GtkWidget* child = GTK_WIDGET(item->data);
        // Width and height start at -1, so a control without a size request keeps none; x and y
        // read from the child properties are dialog units.
        int x = 0, y = 0, width = -1, height = -1;
        gtk_container_child_get(GTK_CONTAINER(fixed), child, "x", &x, "y", &y, nullptr);
        gtk_fixed_move(GTK_FIXED(fixed), child, units.ToPixelsX(x), units.ToPixelsY(y));
        gtk_widget_get_size_request(child, &width, &height);
        gtk_widget_set_size_request(child, width >= 0 ? units.ToPixelsX(width) : -1,
                                    height >= 0 ? units.ToPixelsY(height) : -1);
        // A text longer than its control is cut, as the control keeps its size.
        if (GTK_IS_LABEL(child) && !gtk_label_get_line_wrap(GTK_LABEL(child)) &&
            gtk_label_get_ellipsize(GTK_LABEL(child)) == PANGO_ELLIPSIZE_NONE)
            gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
    }
    g_list_free(children);

    // The resource's default window size is the client area in dialog units; it becomes the
    // fixed's size request in pixels.
    int clientWidth = -1, clientHeight = -1;
    gtk_window_get_default_size(window, &clientWidth, &clientHeight);
    if (clientWidth > 0 && clientHeight > 0)
        gtk_widget_set_size_request(fixed, units.ToPixelsX(clientWidth), units.ToPixelsY(clientHeight));
    gtk_window_set_default_size(window, -1, -1); // the window takes its client area's size
}

// A dialog id is the whole of a builder object id, in decimal.
bool ParseId(const char* name, int& id)
{
    guint64 value = 0;
    // The first character must be a digit and the whole string must parse as base 10 within
    // 0..G_MAXINT, so 12 passes, while 12a, +12 or an empty name do not.
    if (!name || !g_ascii_isdigit(name[0]) ||
        !g_ascii_string_to_unsigned(name, 10, 0, G_MAXINT, &value, nullptr))
        return false;
    id = static_cast<int>(value);
    return true;
}

// "&" marks a mnemonic in the layer, "_" in the toolkit.
std::string MnemonicLabel(const std::string& text)
{
    std::string label;
    // For example, Save && E&xit becomes Save & E_xit, and a_b becomes a__b, because a lone
    // underscore would itself mark a mnemonic in the toolkit.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                label += '&';
                ++i;
            } else {
                label += '_';
            }
        } else if (text[i] == '_') {
            label += "__";
        } else {
            label += text[i];
        }
    }
    return label;
}

} // namespace

struct CDialog::Impl
{
    GObjectPtr<GtkBuilder> builder;
    // Null until the first item is added, which needs the window to exist.
    GObjectPtr<GtkWidget> menu;  // the context menu, when it has items
    std::map<int, std::unique_ptr<CWnd>> controls;
    // Kept with their command ids and added in order by Create.
    std::vector<std::pair<UINT, std::string>> pendingItems; // appended before the window exists
    bool hasIcon = false;
    UINT iconId = 0;
    // Identifies the nested loop that DoModal runs, for EndModal; it is meaningful only while
    // modalRunning is set.
    uint64_t modalId = 0;
    bool modalRunning = false;
    // Set by EndDialog; DoModal returns result only when this is set, and IDCANCEL otherwise.
    bool ended = false;
    int result = IDCANCEL;

    void AddMenuItem(CDialog* dialog, UINT command, const std::string& text)
    {
        // Made on first use: the floating reference is sunk into the owning pointer, and the menu
        // is attached to the dialog's widget.
        if (!menu) {
            GtkWidget* created = gtk_menu_new();
            menu.reset(GTK_WIDGET(g_object_ref_sink(created)));
            gtk_menu_attach_to_widget(GTK_MENU(created), dialog->m_pNative->Widget(), nullptr);
        }
        // Empty text makes a separator, which gets no activate handler below.
        GtkWidget* item = text.empty() ? gtk_separator_menu_item_new()
                                       : gtk_menu_item_new_with_mnemonic(MnemonicLabel(text).c_str());
        // The command is stored on the item itself, so one handler serves every item.
        g_object_set_data(G_OBJECT(item), kCommandKey, GUINT_TO_POINTER(command));
        // The items go with the menu, which goes before the dialog: no handler outlives it.
        if (!text.empty())
            g_signal_connect(item, "activate", G_CALLBACK(OnMenuItem), dialog);
        gtk_widget_show(item);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
    }

    void MakeControls(CDialog* dialog)
    {
        // Only widgets whose builder id is a decimal number become controls, keyed by that number;
        // windows and other widgets are skipped. A later object with the same id replaces the
        // earlier entry.
        GSList* objects = gtk_builder_get_objects(builder.get());
        for (GSList* item = objects; item; item = item->next) {
            int id = 0;
            if (!GTK_IS_WIDGET(item->data) || GTK_IS_WINDOW(item->data) ||
                !ParseId(gtk_buildable_get_name(GTK_BUILDABLE(item->data)), id))
                continue;
            GtkWidget* widget = GTK_WIDGET(item->data);
            std::unique_ptr<CWnd> control;
            std::string text;
            // The CWnd subclass is chosen from the widget's toolkit type, and label or button text
            // is read first so the control starts with the resource's text; any other widget
            // becomes a plain CWnd.
            if (GTK_IS_LABEL(widget)) {
                control = std::make_unique<CStatic>();
                text = gtk_label_get_text(GTK_LABEL(widget));
            } else if (GTK_IS_PROGRESS_BAR(widget)) {
                control = std::make_unique<CProgressCtrl>();
            } else if (GTK_IS_BUTTON(widget)) {
                control = std::make_unique<CButton>();
                const char* label = gtk_button_get_label(GTK_BUTTON(widget));
                text = label ? label : "";
            } else {
                control = std::make_unique<CWnd>();
            }
            NativeWindow& native = control->GetNative();
            native.AttachControl(widget, text);
            if (auto* progress = dynamic_cast<CProgressCtrl*>(control.get())) {
                // A progress bar starts at 0 within 0..100.
                progress->SetRange32(0, 100);
                progress->SetPos(0);
            }
            // Only buttons report clicks; OnClicked turns each click into WM_COMMAND.
            if (GTK_IS_BUTTON(widget))
                native.Connect("clicked", G_CALLBACK(OnClicked), dialog);
            controls[id] = std::move(control);
        }
        g_slist_free(objects);
    }

    // Everything of the window but the window itself.
    void ReleaseParts()
    {
        // Controls are released before the builder that holds their widgets is dropped.
        for (auto& control : controls)
            control.second->GetNative().Release(false);
        controls.clear();
        if (menu) {
            gtk_widget_destroy(menu.get());
            menu.reset();
        }
        builder.reset();
    }

    // The window's close button sends WM_CLOSE, which by default reaches OnCancel.
    static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer dialog)
    {
        static_cast<CDialog*>(dialog)->SendMessage(WM_CLOSE);
        return TRUE; // the dialog decides whether it goes
    }

    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        auto* dialog = static_cast<CDialog*>(data);
        GtkWidget* menu = dialog->m_impl->menu.get();
        // Only a single right-button press opens the menu; double clicks, other buttons, or a
        // dialog with no menu items pass on.
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY || !menu)
            return FALSE;
        gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }

    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer dialog)
    {
        // Escape becomes WM_COMMAND with IDCANCEL, the same message a Cancel button sends.
        if (event->keyval != GDK_KEY_Escape)
            return FALSE;
        static_cast<CDialog*>(dialog)->SendMessage(WM_COMMAND, IDCANCEL);
        return TRUE;
    }

    // Only when something else destroys the window: the layer disconnects this first.
    static void OnDestroyed(GtkWidget*, gpointer dialog)
    {
        static_cast<CDialog*>(dialog)->DestroyWindow();
    }

    static void OnClicked(GtkButton* button, gpointer data)
    {
        auto* dialog = static_cast<CDialog*>(data);
        int id = 0;
        // A button whose builder id is not a number sends nothing.
        if (!ParseId(gtk_buildable_get_name(GTK_BUILDABLE(button)), id))
            return;
        // lParam carries the control's handle when the dialog knows the control, and null
        // otherwise.
        CWnd* control = dialog->GetDlgItem(id);
        // BN_CLICKED (0) in the high word.
        dialog->SendMessage(WM_COMMAND, static_cast<WPARAM>(id) & 0xFFFF,
                            reinterpret_cast<LPARAM>(control ? control->GetSafeHwnd() : nullptr));
    }

    static void OnMenuItem(GtkMenuItem* item, gpointer dialog)
    {
        UINT command = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), kCommandKey));
        // A menu item arrives as WM_SYSCOMMAND with its command in wParam.
        static_cast<CDialog*>(dialog)->SendMessage(WM_SYSCOMMAND, command);
    }
};

CDialog::CDialog(UINT nIDTemplate, CWnd* pParent)
    : m_nIDTemplate(nIDTemplate), m_impl(std::make_unique<Impl>())
{
    m_pParentWnd = pParent;
}

CDialog::~CDialog()
{
    // A dialog destroyed while its modal loop runs ends that loop first, then drops controls, menu
    // and builder before the window.
    if (m_impl->modalRunning)
        MessageLoop::EndModal(m_impl->modalId);
    m_impl->ReleaseParts();
    m_pNative->Release(false);
}

bool CDialog::Create()
{
    // The template id names a GResource path; 101, for example, loads /qor/dialogs/101.ui.
    std::string path = "/qor/dialogs/" + std::to_string(m_nIDTemplate) + ".ui";
    GObjectPtr<GtkBuilder> builder(gtk_builder_new());
    GError* error = nullptr;
    if (!gtk_builder_add_from_resource(builder.get(), path.c_str(), &error)) {
        g_warning("dialog %s: %s", path.c_str(), error ? error->message : "");
        g_clear_error(&error);
        // The builder may already hold windows from the failed load, so they are destroyed before
        // returning.
        DestroyOtherWindows(builder.get(), nullptr);
        return false;
    }
    GtkWindow* window = FindDialogWindow(builder.get());
    GtkWidget* fixed = window ? FindFixed(GTK_WIDGET(window)) : nullptr;
    // With no GtkFixed, keep is null, so even the chosen window is destroyed.
    DestroyOtherWindows(builder.get(), fixed ? window : nullptr);
    if (!fixed) {
        g_warning("dialog %s: no window with a GtkFixed for the controls", path.c_str());
        return false;
    }

    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), kStyleClass);
    InstallStyle();
    if (!gtk_window_get_deletable(window))
        ModalBox::MakeBare(window);
    // Measured after the style class is added and the style installed, so the units use the dialog
    // font.
    LayOut(window, fixed, MeasureUnits(GTK_WIDGET(window)));

    // Kept in Impl before MakeControls, which walks the builder's objects.
    m_impl->builder = std::move(builder);
    const char* title = gtk_window_get_title(window);
    m_strText = title ? title : "";
    m_pNative->Attach(GTK_WIDGET(window), true);

    // The window must receive button and key presses for the context-menu and Escape handlers
    // connected below.
    gtk_widget_add_events(GTK_WIDGET(window), GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    m_pNative->Connect("delete-event", G_CALLBACK(Impl::OnDeleteEvent), this);
    m_pNative->Connect("button-press-event", G_CALLBACK(Impl::OnButtonPress), this);
    m_pNative->Connect("key-press-event", G_CALLBACK(Impl::OnKeyPress), this);
    m_pNative->Connect("destroy", G_CALLBACK(Impl::OnDestroyed), this);

    m_impl->MakeControls(this);
    if (m_impl->hasIcon)
        WindowIcon::Apply(window, m_impl->iconId);
    // Items appended before Create are added now that the window exists.
    for (const auto& item : m_impl->pendingItems)
        m_impl->AddMenuItem(this, item.first, item.second);
    m_impl->pendingItems.clear();

    // With a parent that has a top-level window, the dialog stays above it and is modal to it;
    // without one it stands alone.
    if (GtkWindow* parent = m_pParentWnd ? m_pParentWnd->GetNative().TopLevel() : nullptr) {
        gtk_window_set_transient_for(window, parent);
        gtk_window_set_modal(window, TRUE);
    }
    RegisterTopLevel(kDialogClass);
    return true;
}

intptr_t CDialog::DoModal()
{
    // Returns -1 when the window already exists, a modal loop is running, or Create fails.
    if (GetSafeHwnd() || m_impl->modalRunning || !Create())
        return -1;
    m_impl->ended = false;
    m_impl->result = IDCANCEL;
    // OnInitDialog may call EndDialog or destroy the window; either one, or a pending quit, skips
    // both showing the window and the loop.
    SendMessage(WM_INITDIALOG);
    if (!m_impl->ended && GetSafeHwnd() && !MessageLoop::QuitPending()) {
        m_pNative->Show(true);
        m_impl->modalId = MessageLoop::NewModalId();
        m_impl->modalRunning = true;
        // Blocks in a nested loop until EndModal is called with this id, by EndDialog,
        // DestroyWindow or the destructor.
        MessageLoop::RunModal(m_impl->modalId);
        m_impl->modalRunning = false;
    }
    // A dialog closed without EndDialog, such as one destroyed from outside, returns IDCANCEL.
    int result = m_impl->ended ? m_impl->result : IDCANCEL;
    // The window is destroyed on every path out of DoModal.
    DestroyWindow();
    return result;
}

void CDialog::EndDialog(int nResult)
{
    m_impl->result = nResult;
    m_impl->ended = true;
    // Only hides the window; for a modal dialog, DoModal destroys it once the loop has ended.
    m_pNative->Show(false);
    if (m_impl->modalRunning)
        MessageLoop::EndModal(m_impl->modalId);
}

BOOL CDialog::OnInitDialog()
{
    return TRUE;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

CWnd* CDialog::GetDlgItem(int nID)
{
    auto it = m_impl->controls.find(nID);
    return it == m_impl->controls.end() ? nullptr : it->second.get();
}

void CDialog::SetIconResource(UINT nIDIcon)
{
    m_impl->hasIcon = true;
    m_impl->iconId = nIDIcon;
    if (GtkWindow* window = m_pNative->TopLevel())
        WindowIcon::Apply(window, m_impl->iconId);
}

void CDialog::AppendSystemMenuItem(UINT nCommand, const char* text)
{
    // A null or empty text makes a separator.
    std::string itemText = text ? text : "";
    if (m_pNative->Widget())
        m_impl->AddMenuItem(this, nCommand, itemText);
    else
        m_impl->pendingItems.emplace_back(nCommand, itemText);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        // Only the low word, the control id, is compared, so a notification code in the high word
        // does not matter.
        if ((wParam & 0xFFFF) == IDOK) {
            OnOK();
            return 0;
        }
        if ((wParam & 0xFFFF) == IDCANCEL) {
            OnCancel();
            return 0;
        }
        break;
    case WM_CLOSE:
        // WM_CLOSE from the close button ends the dialog just as Cancel does.
        OnCancel();
        return 0;
    default:
        break;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::DestroyWindow()
{
    if (!m_pNative->BeginDestroy())
        return FALSE;
    // WM_DESTROY goes out while the controls still exist, and the parts are released before the
    // window itself.
    SendMessage(WM_DESTROY);
    m_impl->ReleaseParts();
    m_pNative->Release(true);
    // A modal loop that is still running, as when the window is destroyed from outside, is ended
    // so that DoModal can return.
    if (m_impl->modalRunning)
        MessageLoop::EndModal(m_impl->modalId);
    return TRUE;
}
