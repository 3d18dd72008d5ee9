#pragma once
#include <string>

#include "platform/ui/WinTypes.h"

class CWnd;

// The application object: one global instance per program, made before main runs. The
// layer's main (library qor_ui_main) starts the toolkit, calls InitInstance and, when it
// returns TRUE, runs the message loop until WM_QUIT; then ExitInstance gives the exit code.
class CWinApp
{
public:
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Runs the loop until WM_QUIT; returns ExitInstance().
    virtual int Run();

    CWnd* m_pMainWnd = nullptr;
    std::string m_strAppName;

    // False when the program draws nothing with OpenGL (set in the derived constructor): the
    // toolkit then does not load the system's GL driver, which with a software renderer
    // costs some 55 MB of memory and a tenth of a second at start. Programs it starts still
    // get the toolkit's usual GL set-up.
    bool m_bUsesOpenGL = true;

    // Used by the layer's main.
    int m_argc = 0;
    char** m_argv = nullptr;
};

// The extended application class the programs derive from. Its per-user state (the
// window layer's look, for example) is kept by UserSettings under the application's name.
class CWinAppEx : public CWinApp
{
public:
    using CWinApp::CWinApp;

    // The per-user integer named lpszEntry, or nDefault.
    int GetInt(const char* lpszEntry, int nDefault = 0) const;
    // Stores it; FALSE when it cannot be written.
    BOOL WriteInt(const char* lpszEntry, int nValue) const;
};

// The program's application object, or null before it is made.
CWinApp* AfxGetApp();

// The program's entry, called by the layer's main (library qor_ui_main) on the thread that
// becomes the UI thread: sets the locale, starts the toolkit on X11 (unless GDK_BACKEND
// says otherwise), then InitInstance and, when it returns TRUE, Run; otherwise
// ExitInstance. Returns the exit code; 1 without an application object or a display.
int AfxWinMain(int argc, char** argv);
