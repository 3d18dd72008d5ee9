#include "platform/ui/CWinApp.h"

#include <clocale>
#include <exception>

#include <gtk/gtk.h>

#include "platform/sys/UserSettings.h"
#include "platform/ui/MessageLoop.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(const char* appName) : m_strAppName(appName ? appName : "")
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return MessageLoop::QuitCode();
}

int CWinApp::Run()
{
    MessageLoop::RunApp();
    return ExitInstance();
}

int CWinAppEx::GetInt(const char* lpszEntry, int nDefault) const
{
    return UserSettings(m_strAppName).GetInt(lpszEntry, nDefault);
}

BOOL CWinAppEx::WriteInt(const char* lpszEntry, int nValue) const
{
    return UserSettings(m_strAppName).WriteInt(lpszEntry, nValue) ? TRUE : FALSE;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

int AfxWinMain(int argc, char** argv)
{
    try {
        std::setlocale(LC_ALL, "");
        g_setenv("GDK_BACKEND", "x11", FALSE); // our terminals run X11; an explicit choice stays
        CWinApp* app = AfxGetApp();
        if (!app) {
            g_printerr("%s: the program has no application object\n", argc > 0 ? argv[0] : "");
            return 1;
        }
        if (!app->m_strAppName.empty())
            g_set_application_name(app->m_strAppName.c_str());
        // Workaround: GTK 3 on X11 sets up GLX when it opens the display, whether or not a
        // window ever draws with GL, and that loads the GL driver (with Mesa's software
        // renderer, its LLVM of 44 MB). GDK_GL=disable, read once at start, is the only way
        // to leave it out; it is removed again so that programs started from here do not
        // inherit it. It can go when GTK stops setting GL up before it is used.
        const bool withoutGL = !app->m_bUsesOpenGL && g_getenv("GDK_GL") == nullptr;
        if (withoutGL)
            g_setenv("GDK_GL", "disable", TRUE);
        // Started at login, a program may come up before the display accepts connections, and a
        // busy display can turn one away for a moment: try for a few seconds before giving up.
        bool opened = gtk_init_check(&argc, &argv);
        for (int attempt = 0; !opened && attempt < 30; ++attempt) {
            g_usleep(100 * 1000);
            opened = gtk_init_check(&argc, &argv);
        }
        if (withoutGL)
            g_unsetenv("GDK_GL");
        if (!opened) {
            g_printerr("%s: cannot open the display\n", argc > 0 ? argv[0] : "");
            return 1;
        }
        MessageLoop::SetUiThread();
        app->m_argc = argc;
        app->m_argv = argv;
        if (app->InitInstance())
            return app->Run();
        return app->ExitInstance();
    } catch (const std::exception& e) {
        g_critical("the program ended with an exception: %s", e.what());
    } catch (...) {
        g_critical("the program ended with an exception");
    }
    return 1;
}
