#pragma once
// Internal to platform/ui: a modal box whose caption bar has no system menu and no close box
// (a message box, or a dialog whose resource says "deletable" False). UI thread only.
typedef struct _GtkWindow GtkWindow;

struct ModalBox
{
    // Makes window (not yet realised) such a box: it draws its caption bar
    // itself, with the window's caption and no button, so the window manager gives it no
    // frame and so no minimise, maximise or close button; and it asks the window manager for
    // moving alone (a manager that keeps functions of its own may still list them).
    static void MakeBare(GtkWindow* window);
};
