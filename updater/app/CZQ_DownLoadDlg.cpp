#include "updater/app/CZQ_DownLoadDlg.h"

#include "common/UpdateMessages.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"
#include "platform/sys/ProcessLauncher.h"
#include "platform/sys/ProgramPath.h"
#include "platform/sys/Profile.h"
#include "platform/ui/CProgressCtrl.h"
#include "platform/ui/CStatic.h"
#include "platform/ui/WindowFunctions.h"
#include "updater/app/DownloadProgress.h"
#include "updater/app/UpdaterLog.h"
#include "updater/engine/CMyDireVadir.h"
#include "updater/engine/RefusedLists.h"
#include "updater/engine/UpdateSettings.h"

namespace {
constexpr const char* kTextChecking = "版本检测中……";
constexpr const char* kTextUpToDate = "您使用的已经是最新版本";
constexpr const char* kAboutItem = "关于 ZQ_DownLoad(&A)...";
} // namespace

const AFX_MSGMAP_ENTRY CZQ_DownLoadDlg::messageEntries[] = {
    {WM_TIMER, 0, ON_MESSAGE_HANDLER(&CZQ_DownLoadDlg::OnTimerMessage)},
    {WM_COPYDATA, 0, ON_MESSAGE_HANDLER(&CZQ_DownLoadDlg::OnCopyDataMessage)},
    {WM_DESTROY, 0, ON_MESSAGE_HANDLER(&CZQ_DownLoadDlg::OnDestroyMessage)},
    {WM_SYSCOMMAND, 0, ON_MESSAGE_HANDLER(&CZQ_DownLoadDlg::OnSysCommandMessage)},
    {WM_COMMAND, CZQ_DownLoadDlg::kIdButton1, ON_MESSAGE_HANDLER(&CZQ_DownLoadDlg::OnButton1)},
    {0, 0, nullptr},
};

const AFX_MSGMAP CZQ_DownLoadDlg::messageMap = {&CDialog::messageMap, messageEntries};

const AFX_MSGMAP* CZQ_DownLoadDlg::GetMessageMap() const
{
    return &messageMap;
}

CZQ_DownLoadDlg::CZQ_DownLoadDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_strProgramFolder(ProgramPath::Folder()), m_heldBack(m_strProgramFolder),
      m_journal(m_strProgramFolder), m_backup(m_strProgramFolder, m_journal)
{
}

CZQ_DownLoadDlg::~CZQ_DownLoadDlg()
{
    if (m_pEngine)
        m_pEngine->Release();
}

BOOL CZQ_DownLoadDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    AppendSystemMenuItem(kSysCommandAbout, kAboutItem);
    SetIconResource(kIdIcon);
    m_lblStatus = static_cast<CStatic*>(GetDlgItem(kIdStatus));
    m_progress = static_cast<CProgressCtrl*>(GetDlgItem(kIdProgress));
    if (!m_lblStatus || !m_progress)
        return TRUE; // a broken resource; nothing to show progress with

    std::string config = m_strProgramFolder + "/config.ini";
    Diagnostics::Printf("%s%s", UpdaterLog::kConfig, config.c_str());
    const UpdateSettings settings = UpdateSettings::Read(config, m_strProgramFolder);
    if (settings.Address().empty())
        Diagnostics::Output(settings.AddressProblem().c_str()); // the list fetch fails below
    settings.ApplyCaFile();
    m_nConfirmSeconds = GetPrivateProfileIntA("info", "clientConfirmSeconds", kDefaultConfirmSeconds, config.c_str());
    if (m_nConfirmSeconds <= 0)
        m_nConfirmSeconds = kDefaultConfirmSeconds;

    m_progress->SetRange32(0, 100);
    if (FinishJournalledCycle())
        return TRUE;
    // Files held back by a cycle that never ended are not installed, whatever the local list
    // says: start from the state a declined update leaves.
    m_heldBack.DiscardLeftover();
    m_pEngine = CMyDireVadir::CreateInstance("direvadir.ini", false, settings.Address().c_str(), "direvadir.list",
                                             "filelist_000.txt", "direvadir.html", "", "", "");
    if (!m_pEngine)
        return TRUE;

    if (!m_pEngine->DownLoadFileList()) {
        tagDownLoadStatus status{};
        m_pEngine->GetDownLoadStatus(&status);
        if (status.nStatus == CMyDireVadir::kFailed) {
            // The list could not be had: that is a failure, not "up to date". The local list
            // is kept, so the next check compares against what is really installed.
            m_lblStatus->SetWindowText(status.szStatusText);
            DiscardBackup();
            if (SendToClient(UpdateMessages::UpdateFailed))
                SetTimer(kTimerQuit, 100);
            return TRUE;
        }
        DiscardBackup();
        m_progress->SetPos(100);
        m_lblStatus->SetWindowText(kTextUpToDate);
        SendToClient(UpdateMessages::NoUpdate);
        SetTimer(kTimerQuit, 100);
        return TRUE;
    }

    uint32_t total = m_pEngine->GetSizeTotal();
    m_progress->SetRange32(0, DownloadProgress::RangeUpper(total));
    m_progress->SetPos(0);
    m_lblStatus->SetWindowText(DownloadProgress::SizeText(total, 0).c_str());
    // From the run's first write on, what it replaces is kept; a backup that an update
    // installed later left is taken over.
    if (FileResult written = m_journal.Write(UpdateJournal::Phase::Writing, m_pEngine->GetListIdentity()); !written) {
        Diagnostics::Printf("%s could not be written (%s): nothing is installed", UpdateJournal::kFileName,
                            written.Message().c_str());
        if (SendToClient(UpdateMessages::UpdateFailed))
            SetTimer(kTimerQuit, 100);
        else
            PostQuitMessage(0);
        return TRUE;
    }
    m_pEngine->SetBeforeWriteCallback([this](const std::string& path) { return m_backup.Keep(path); });
    SetTimer(kTimerPoll, 100);
    m_bPolling = true;
    // The end of the run is seen at once, not up to 100 ms later at the next tick.
    m_pEngine->SetRunEndedCallback([this] { PostTask([this] { Poll(); }); });
    m_pEngine->BeginDown();
    return TRUE;
}

LRESULT CZQ_DownLoadDlg::OnTimerMessage(WPARAM nIDEvent, LPARAM)
{
    switch (nIDEvent) {
    case kTimerPoll:
        Poll();
        break;
    case kTimerInstall:
        KillTimer(kTimerInstall);
        // What the held-back files replace is kept before the first of them moves (in a
        // journal of this version: one an earlier updater wrote is brought up to it).
        {
            const double keepStart = Diagnostics::WallClockMs();
            const FileResult written = m_journal.Write(UpdateJournal::Phase::Accepted);
            if (!written)
                JournalNotWritten(written);
            if (!written || !m_backup.KeepAll(m_heldBack.Targets())) {
                RollBack("what the update would replace could not be kept", false);
                break;
            }
            Diagnostics::Printf("%s%.0f ms", UpdaterLog::kKept, Diagnostics::WallClockMs() - keepStart);
        }
        m_heldBack.Install();
        // Installed and on disk: the consent has been acted on; the new client must confirm.
        if (FileResult written = m_journal.Write(UpdateJournal::Phase::Confirming); !written)
            JournalNotWritten(written);
        m_bRestartToConfirm = true;
        RestartClientWhenOldOneHasGone();
        break;
    case kTimerConfirm:
        OnConfirmTick();
        break;
    case kTimerAsk:
        AskTheClientWhenItIsUp();
        break;
    case kTimerRestart:
        RestartClientWhenOldOneHasGone();
        break;
    case kTimerQuit:
        KillTimer(kTimerQuit);
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    return DefWindowProc(WM_TIMER, nIDEvent, 0);
}

void CZQ_DownLoadDlg::Poll()
{
    // A tick that comes after the polling stopped (the run's end posted late) is ignored.
    if (!m_pEngine || !m_bPolling)
        return;
    uint32_t total = m_pEngine->GetSizeTotal(), down = m_pEngine->GetDownSize();
    m_lblStatus->SetWindowText(DownloadProgress::SizeText(total, down).c_str());
    m_progress->SetPos(DownloadProgress::Position(total, down));
    tagDownLoadStatus status{};
    m_pEngine->GetDownLoadStatus(&status);
    if (status.nStatus == CMyDireVadir::kFinished) {
        StopPolling();
        // A running client is asked below. Another one started now would find it, or,
        // if it came up just after that client quit for the install, would run on the
        // old files: it is started only when none runs.
        if (!FindWindowA(UpdateMessages::kClientWindowClass, nullptr))
            StartClient();
        AskTheClientWhenItIsUp();
    } else if (status.nStatus == CMyDireVadir::kFailed) {
        StopPolling();
        m_lblStatus->SetWindowText(status.szStatusText);
        if (SendToClient(UpdateMessages::UpdateFailed))
            SetTimer(kTimerQuit, 100);
        m_heldBack.Discard();
        DiscardBackup();
    } else if (status.nStatus == CMyDireVadir::kIdle) {
        StopPolling();
    }
}

LRESULT CZQ_DownLoadDlg::OnCopyDataMessage(WPARAM wParam, LPARAM lParam)
{
    m_hClientWnd = FindWindowA(UpdateMessages::kClientWindowClass, nullptr);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data && data->dwData == UpdateMessages::ClientHealthy) {
        if (m_bAwaitingConfirmation) {
            m_bAwaitingConfirmation = false;
            KillTimer(kTimerConfirm);
            Diagnostics::Output(UpdaterLog::kConfirmed);
            const double discardStart = Diagnostics::WallClockMs();
            if (FileResult removed = m_backup.Discard())
                Diagnostics::Printf("%s%.0f ms", UpdaterLog::kBackupRemoved, Diagnostics::WallClockMs() - discardStart);
            else
                BackupNotRemoved(removed);
            PostQuitMessage(0);
        }
        return DefWindowProc(WM_COPYDATA, wParam, lParam);
    }
    const bool answer =
        data && (data->dwData == UpdateMessages::InstallNow || data->dwData == UpdateMessages::InstallLater);
    if (answer && !m_bAwaitingAnswer) {
        // Before the download is complete there is nothing to install or decline yet.
        Diagnostics::Printf("answer %lu ignored: no question is open", static_cast<unsigned long>(data->dwData));
    } else if (answer && data->dwData == UpdateMessages::InstallNow) {
        m_bAwaitingAnswer = false;
        Diagnostics::Output(UpdaterLog::kAgreed);
        // On disk before the client quits: from here on an updater that ends before the
        // install leaves the next one to finish it.
        if (FileResult written = m_journal.Write(UpdateJournal::Phase::Accepted); !written)
            JournalNotWritten(written);
        BeginInstall();
    } else if (answer) {
        m_bAwaitingAnswer = false;
        EndDeclined();
    }
    return DefWindowProc(WM_COPYDATA, wParam, lParam);
}

LRESULT CZQ_DownLoadDlg::OnDestroyMessage(WPARAM wParam, LPARAM lParam)
{
    LRESULT result = DefWindowProc(WM_DESTROY, wParam, lParam);
    if (m_pEngine) {
        m_pEngine->Release(); // stops a download still in progress
        m_pEngine = nullptr;
    }
    return result;
}

LRESULT CZQ_DownLoadDlg::OnSysCommandMessage(WPARAM nID, LPARAM lParam)
{
    if ((nID & 0xFFF0) == kSysCommandAbout) {
        CDialog about(kIdAboutBox, this);
        about.DoModal();
        return 0;
    }
    return DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

LRESULT CZQ_DownLoadDlg::OnButton1(WPARAM, LPARAM)
{
    return 0; // the hidden default button does nothing
}

bool CZQ_DownLoadDlg::SendToClient(uintptr_t code)
{
    HWND client = FindWindowA(UpdateMessages::kClientWindowClass, nullptr);
    if (!client)
        return false;
    Diagnostics::Output("send WM_COPYDATA");
    int32_t payload = 0; // carries no meaning; receivers read the code only
    COPYDATASTRUCT data{code, sizeof payload, &payload};
    SendMessageA(client, WM_COPYDATA, reinterpret_cast<WPARAM>(GetSafeHwnd()), reinterpret_cast<LPARAM>(&data));
    return true;
}

void CZQ_DownLoadDlg::RestartClientWhenOldOneHasGone()
{
    constexpr int kMaxWaits = 50; // of 100 ms
    if (FindWindowA(UpdateMessages::kClientWindowClass, nullptr) && m_nRestartWaits < kMaxWaits) {
        if (m_nRestartWaits++ == 0)
            SetTimer(kTimerRestart, 100);
        return;
    }
    KillTimer(kTimerRestart);
    if (m_nRestartWaits > 0)
        Diagnostics::Printf("waited %d ms for the old client to end", m_nRestartWaits * 100);
    if (m_bRestartToConfirm) {
        StartClientToConfirm();
        return;
    }
    StartClient();
    if (m_bDiscardOnRestart) {
        if (FileResult removed = m_backup.Discard(); !removed)
            BackupNotRemoved(removed);
    }
    PostQuitMessage(0);
}

bool CZQ_DownLoadDlg::FinishJournalledCycle()
{
    // Files being written when an earlier updater was cut short; none is in place.
    if (const int removed = FileOps::RemoveLeftovers(m_strProgramFolder))
        Diagnostics::Printf("%d unfinished file(s) of an updater that was cut short removed", removed);
    m_backup.DiscardLeftover();
    switch (m_journal.Read()) {
    case UpdateJournal::Phase::Accepted:
        // The user agreed to an update, and the updater that was to install it ended before
        // it did: the client may have quit already, and nothing else would bring it back.
        Diagnostics::Output("an accepted update is not installed yet: installing it now");
        BeginInstall();
        return true;
    case UpdateJournal::Phase::Confirming:
        // Whether the client confirmed was not seen: it starts again and must confirm now.
        Diagnostics::Output("the installed release had not confirmed that it runs when its updater ended: "
                            "its client starts again and must confirm");
        SendToClient(UpdateMessages::ClientExit);
        m_bRestartToConfirm = true;
        RestartClientWhenOldOneHasGone();
        return true;
    case UpdateJournal::Phase::RollingBack:
        RollBack("a rollback was cut short; it is finished now", true);
        return true;
    case UpdateJournal::Phase::Writing:
        // A download run cut short: the earlier release comes back whole, and this cycle
        // fetches again.
        Diagnostics::Output("a download run was cut short: what it put in place goes back");
        (void)FileOps::DeleteTree(m_heldBack.Path());
        if (!m_backup.RollBack()) {
            Diagnostics::Output("not everything could be put back; the next start tries again");
            PostQuitMessage(0);
            return true;
        }
        if (FileResult removed = m_backup.Discard(); !removed)
            BackupNotRemoved(removed);
        return false;
    case UpdateJournal::Phase::Kept:
        Diagnostics::Output("an update installed later left its backup: this cycle takes it over");
        return false;
    case UpdateJournal::Phase::None:
        break;
    }
    if (FileResult removed = m_journal.Remove(); !removed) // one that asks nothing
        Diagnostics::Printf("%s could not be removed: %s", UpdateJournal::kFileName, removed.Message().c_str());
    return false;
}

void CZQ_DownLoadDlg::DiscardBackup()
{
    if (m_journal.Read() == UpdateJournal::Phase::None)
        return;
    if (FileResult removed = m_backup.Discard(); !removed)
        BackupNotRemoved(removed);
}

void CZQ_DownLoadDlg::JournalNotWritten(const FileResult& why)
{
    Diagnostics::Printf("%s could not be written: %s", UpdateJournal::kFileName, why.Message().c_str());
}

void CZQ_DownLoadDlg::BackupNotRemoved(const FileResult& why)
{
    Diagnostics::Printf("%s could not be removed: %s", ReleaseBackup::kFolderName, why.Message().c_str());
}

void CZQ_DownLoadDlg::StartClientToConfirm()
{
    ShowWindow(SW_HIDE);
    const std::string program = m_strProgramFolder + "/" + UpdateMessages::kClientProgram;
    if (!m_newClient.Start(program, m_strProgramFolder, UpdateMessages::kConfirmVariable, "1")) {
        RollBack("the new client could not be started", true);
        return;
    }
    Diagnostics::Printf("the new client runs; it has %d s to confirm", m_nConfirmSeconds);
    m_bAwaitingConfirmation = true;
    m_nConfirmTicks = 0;
    SetTimer(kTimerConfirm, 100);
}

void CZQ_DownLoadDlg::OnConfirmTick()
{
    if (!m_bAwaitingConfirmation) {
        KillTimer(kTimerConfirm);
        return;
    }
    if (m_newClient.HasEnded())
        RollBack("the new client ended before it confirmed that it runs (" + m_newClient.EndText() + ")", true);
    else if (++m_nConfirmTicks >= m_nConfirmSeconds * 10)
        RollBack("the new client did not confirm within " + std::to_string(m_nConfirmSeconds) + " s", true);
}

void CZQ_DownLoadDlg::RollBack(const std::string& why, bool refuse)
{
    m_bAwaitingConfirmation = false;
    KillTimer(kTimerConfirm);
    Diagnostics::Printf("%s%s", UpdaterLog::kRollback, why.c_str());
    if (FileResult written = m_journal.Write(UpdateJournal::Phase::RollingBack); !written)
        JournalNotWritten(written);
    if (!m_newClient.End(2000))
        Diagnostics::Output("the new client could not be ended");
    SendToClient(UpdateMessages::ClientExit); // one this updater did not start
    (void)FileOps::DeleteTree(m_heldBack.Path());
    m_bRestartToConfirm = false;
    m_nRestartWaits = 0;
    if (!m_backup.RollBack()) {
        Diagnostics::Output("rollback: not everything could be put back; the next start of the updater tries again");
        RestartClientWhenOldOneHasGone();
        return;
    }
    const std::string identity = m_journal.ListIdentity();
    const std::string localList = m_strProgramFolder + "/" + HeldBackFolder::kLocalListName;
    if (refuse && !identity.empty()) {
        if (FileResult added = RefusedLists::Add(localList, identity))
            Diagnostics::Printf("rollback: the list %s is refused: later checks do not install it again",
                                identity.c_str());
        else
            Diagnostics::Printf("rollback: the list %s could not be recorded as refused: %s", identity.c_str(),
                                added.Message().c_str());
    }
    Diagnostics::Output("rollback: the earlier release is back in place; its client starts");
    // The journal goes only once the old client is started: an updater stopped before that
    // leaves the next start to finish the rollback and start it.
    m_bDiscardOnRestart = true;
    RestartClientWhenOldOneHasGone();
}

void CZQ_DownLoadDlg::AskTheClientWhenItIsUp()
{
    constexpr int kMaxWaits = 100; // of 100 ms
    if (!FindWindowA(UpdateMessages::kClientWindowClass, nullptr) && m_nAskWaits < kMaxWaits) {
        if (m_nAskWaits++ == 0)
            SetTimer(kTimerAsk, 100);
        return;
    }
    KillTimer(kTimerAsk);
    // Returns once the user has answered the client's question; the answer arrives in
    // OnCopyDataMessage while this send waits.
    m_bAwaitingAnswer = true;
    SendToClient(UpdateMessages::UpdateReady);
    if (m_bAwaitingAnswer) {
        Diagnostics::Output("the client's question ended with no answer: the update is declined");
        m_bAwaitingAnswer = false;
        EndDeclined();
    }
}

void CZQ_DownLoadDlg::BeginInstall()
{
    SendToClient(UpdateMessages::ClientExit);
    SetTimer(kTimerInstall, 500);
}

void CZQ_DownLoadDlg::EndDeclined()
{
    // The files already in place stay, with their backup, for the next cycle; so does the
    // local list as it was before this cycle.
    if (m_journal.Read() != UpdateJournal::Phase::None) {
        m_backup.Keep(m_strProgramFolder + "/" + HeldBackFolder::kLocalListName);
        if (FileResult written = m_journal.Write(UpdateJournal::Phase::Kept); !written)
            JournalNotWritten(written);
    }
    m_heldBack.Discard();
    PostQuitMessage(0);
}

void CZQ_DownLoadDlg::StopPolling()
{
    KillTimer(kTimerPoll);
    m_bPolling = false;
}

void CZQ_DownLoadDlg::StartClient()
{
    std::string program = m_strProgramFolder + "/" + UpdateMessages::kClientProgram;
    Diagnostics::Printf("%s%s", UpdaterLog::kModule, ProgramPath::FullPath().c_str());
    Diagnostics::Printf("folder: %s", m_strProgramFolder.c_str());
    bool started = ProcessLauncher::Open(program, m_strProgramFolder);
    Diagnostics::Printf("handle: %ld", static_cast<long>(started ? 1 : 0));
}
