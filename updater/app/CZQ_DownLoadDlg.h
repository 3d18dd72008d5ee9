#pragma once
#include <string>

#include "platform/ui/CDialog.h"
#include "platform/sys/WatchedProcess.h"
#include "updater/app/HeldBackFolder.h"
#include "updater/app/ReleaseBackup.h"
#include "updater/app/UpdateJournal.h"

class CMyDireVadir;
class CProgressCtrl;
class CStatic;

// The updater's progress dialog (resource 102, caption "QorUpdate"): checks for an update,
// shows the download, and drives the exchange with the client: it has the client ask the
// user, and on consent makes the client quit, moves the held-back files into the program
// folder and starts the client again, which must then confirm that it runs (ClientHealthy);
// a client that ends first, or does not confirm within clientConfirmSeconds (config.ini,
// section info, default 60), has its release rolled back (ReleaseBackup) and refused
// (RefusedLists), and the old client starts again. UI thread only.
class CZQ_DownLoadDlg : public CDialog
{
public:
    enum { IDD = 102 };
    static constexpr UINT kIdStatus = 1001;
    static constexpr UINT kIdProgress = 1000;
    static constexpr UINT kIdButton1 = 1002;
    static constexpr UINT kIdAboutBox = 100;
    static constexpr UINT kIdIcon = 128;
    static constexpr UINT kSysCommandAbout = 0x10;
    static constexpr UINT_PTR kTimerPoll = 444;
    static constexpr UINT_PTR kTimerInstall = 445;
    static constexpr UINT_PTR kTimerQuit = 446;
    // After the install: waits for the old client to be gone before the new one starts.
    static constexpr UINT_PTR kTimerRestart = 447;
    // Once the download is complete: waits for the client's window before it is asked.
    static constexpr UINT_PTR kTimerAsk = 448;
    // While the new client is to confirm: watches it and the time limit.
    static constexpr UINT_PTR kTimerConfirm = 449;
    static constexpr int kDefaultConfirmSeconds = 60;

    explicit CZQ_DownLoadDlg(CWnd* pParent = nullptr);
    ~CZQ_DownLoadDlg() override;

protected:
    BOOL OnInitDialog() override;
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP messageMap;
    static const AFX_MSGMAP_ENTRY messageEntries[];

    LRESULT OnTimerMessage(WPARAM nIDEvent, LPARAM);
    LRESULT OnCopyDataMessage(WPARAM, LPARAM lParam);
    LRESULT OnDestroyMessage(WPARAM, LPARAM);
    LRESULT OnSysCommandMessage(WPARAM nID, LPARAM);
    LRESULT OnButton1(WPARAM, LPARAM);

private:
    // Sends code to the client's window when there is one; true when it was found.
    bool SendToClient(uintptr_t code);
    void StartClient();
    // Has the client ask the user, once its window is there (a client started just now
    // needs a moment to show it; at most ten seconds). The answer arrives while the send
    // waits. A question that ends with no answer (the client died, or its window is gone)
    // ends the cycle as a declined update does, so that the next cycle fetches and asks
    // again; so does a client that never shows its window.
    void AskTheClientWhenItIsUp();
    // The user agreed, now or in a cycle cut short: the client is told to quit, and the
    // held-back files are installed 500 ms later.
    void BeginInstall();
    // The update is declined: the held-back files and the local list go, the program ends.
    void EndDeclined();
    // Starts the client on the installed files and ends, once the old client has gone (or
    // after five seconds): a client started while the old one still ends would only bring
    // that one forward and end, leaving the old program running on the old files.
    void RestartClientWhenOldOneHasGone();
    // Shows the download's progress and acts on the run's end: every tick of timer 444, and
    // at once when the engine reports the end.
    void Poll();
    void StopPolling();
    // Where an updater that starts finds a cycle in the journal that did not end; true when
    // it has taken the cycle on (nothing else is to be done at this start).
    bool FinishJournalledCycle();
    // Starts the installed release's client, watched, and waits for it to confirm.
    void StartClientToConfirm();
    void OnConfirmTick();
    // The new release is taken back: its client ended, the files go back, the list is
    // refused (when refuse), and the old client starts. why goes to the diagnostics.
    void RollBack(const std::string& why, bool refuse);
    // The cycle ends without restarting the client: nothing to confirm, the backup goes.
    void DiscardBackup();
    // Diagnostic lines for the journal or the backup folder that a step could not change.
    static void JournalNotWritten(const FileResult& why);
    static void BackupNotRemoved(const FileResult& why);

    CStatic* m_lblStatus = nullptr;
    CProgressCtrl* m_progress = nullptr;
    CMyDireVadir* m_pEngine = nullptr;
    HWND m_hClientWnd = nullptr;
    std::string m_strProgramFolder; // without a trailing "/"
    HeldBackFolder m_heldBack;      // "ZQ_Temp" in the program folder
    UpdateJournal m_journal;        // the cycle's phase and what it replaced
    ReleaseBackup m_backup;         // "ZQ_Backup": what the cycle replaced
    WatchedProcess m_newClient;     // the client started to confirm
    bool m_bAwaitingConfirmation = false;
    // After the old client has gone: the client started is the new release's, to confirm.
    bool m_bRestartToConfirm = true;
    // A rollback is complete but for the old client's start: the backup goes once it is started.
    bool m_bDiscardOnRestart = false;
    int m_nConfirmSeconds = kDefaultConfirmSeconds;
    int m_nConfirmTicks = 0; // of 100 ms
    // Set when UpdateReady has been sent and cleared by the first answer: InstallNow and
    // InstallLater count only then, never during a download or twice.
    bool m_bAwaitingAnswer = false;
    // Timer 444 runs. The engine also has Poll run when its run ends; a Poll that comes after
    // the timer was stopped is ignored.
    bool m_bPolling = false;
    int m_nRestartWaits = 0; // ticks of timer 447 so far
    int m_nAskWaits = 0;     // ticks of timer 448 so far
};
