/*
 * Checks the server's list against the local one at the start of a run, and leaves the outcome in
 * the shared EngineRun. Run chains LoadPublisherKey, FetchList, VerifyList and ListFile::Read, and
 * the first failure ends the chain. It then names the list, consults RefusedLists and stores the
 * differing records in m_run.need. VerifyList only notes the list's time in the run.
 * RecordAccepted, called later with the same run, is what writes it beside the local list.
 */
#include "updater/engine/ListCheck.h"

#include <cstdlib>

#include "platform/sys/AsciiCase.h"
#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileDigest.h"
#include "platform/sys/FileOps.h"
#include "updater/engine/EngineConfig.h"
#include "updater/engine/EngineLog.h"
#include "updater/engine/EngineRun.h"
#include "updater/engine/ListFile.h"
#include "updater/engine/LocalList.h"
#include "updater/engine/RefusedLists.h"
#include "updater/transport/DownloadFile.h"

bool ListCheck::Run(const LocalList& local)
{
    const EngineConfig& config = m_run.engine.config;
    // Nothing fetched earlier (by a run that was cancelled or killed) may stand in for this
    // run's list.
    (void)FileOps::DeleteFile(config.DownloadListPath());
    (void)FileOps::DeleteFile(config.DownloadListPath() + ListSignature::kSuffix);

    // Times the whole fetch-verify-read chain for the log line that follows.
    m_run.times.Start();
    std::vector<CFileDesc> remote;
    // The order matters. The key is loaded first because FetchList and VerifyList both read
    // verifyList to decide whether a signature is involved. The list is read only after it
    // verified, so an unverified list is never parsed.
    const bool listRead =
        LoadPublisherKey() && FetchList() && VerifyList() && ListFile::Read(config.DownloadListPath(), remote);
    Diagnostics::Printf("%s%lld ms", listRead ? EngineLog::kListFetched : EngineLog::kListNotHad, m_run.times.TotalMs());
    if (!listRead)
        return false;

    // The identity is what RefusedLists records. A signed list is named by its publication time,
    // as "signed " followed by the seconds. An unsigned list is named by the SHA-256 of its bytes,
    // so any change to the file gives a new identity.
    m_run.listIdentity = m_run.verifyList ? "signed " + std::to_string(m_run.listTime)
                                          : "sha256 " + FileDigest::Sha256Hex(config.DownloadListPath());
    // A refused list still counts as a successful check (true), but m.need is not filled, so the
    // run has nothing to fetch.
    if (RefusedLists::Contains(config.LocalListPath(), m_run.listIdentity)) {
        // A release whose client did not confirm that it runs is not installed again.
        Diagnostics::Printf("the list %s was refused: its client did not run; nothing is fetched",
                            m_run.listIdentity.c_str());
        m_run.listRefused = true;
        return true;
    }
    m_run.need = Differing(remote, local);
    return true;
}

// Example: a remote "a.dll" with stamp "ABC" and size 10 against a local one with stamp "abc" and
// size 10 is up to date. With a local size of 11 it is kept, and with no local record at all it is
// kept too.
std::vector<CFileDesc> ListCheck::Differing(const std::vector<CFileDesc>& remote, const LocalList& local)
{
    std::vector<CFileDesc> differing;
    for (const CFileDesc& r : remote) {
        // Find returns the first local record of that name, so a later duplicate in the local list
        // is never compared.
        const CFileDesc* l = local.Find(r.m_szFileName);
        const bool upToDate = l && AsciiCase::Equal(l->m_szStamp, r.m_szStamp) &&
                              l->m_nFileSize == r.m_nFileSize;
        if (!upToDate)
            differing.push_back(r);
    }
    return differing;
}

bool ListCheck::LoadPublisherKey()
{
    // Reset first, so that a key found by an earlier check cannot stay in force when this check
    // finds none or fails.
    m_run.verifyList = false;
    // The key lives in the installation's root folder, not in the download folder the server's
    // files land in.
    const std::string path = m_run.engine.config.LocalRootDir() + "/" + ListSignature::kPublicKeyName;
    if (!FileOps::Exists(path)) {
        Diagnostics::Printf("updates are not verified: there is no publisher's key %s", path.c_str());
        return true;
    }
    std::string error;
    if (!ListSignature::LoadPublicKey(path, m_publisherKey, error)) {
        // A key that is there but cannot be trusted must not turn into "not verified".
        Diagnostics::Printf("update refused: %s", error.c_str());
        return false;
    }
    m_run.verifyList = true;
    return true;
}

bool ListCheck::FetchList()
{
    const std::string& path = m_run.engine.config.DownloadListPath();
    const std::string& url = m_run.engine.config.RemoteListUrl();
    bool result = false;
    // A fetched file counts only once it is committed. A failed transfer returns before Commit, so
    // nothing partial lands at the destination path.
    auto fetch = [this](const std::string& from, const std::string& to) {
        DownloadFile file(to);
        if (!m_run.FetchOnce(from, file))
            return false;
        const FileResult committed = file.Commit();
        if (!committed)
            Diagnostics::Printf("cannot write %s: %s", to.c_str(), committed.Message().c_str());
        return static_cast<bool>(committed);
    };
    // result starts false, so if the body does not run, the fetch counts as failed. With
    // verifyList set, a missing signature fails the fetch rather than falling back to an unsigned
    // list.
    m_run.WithConnection("DireVadir配置文件", [&] {
        // The signature lies beside the list on the server.
        result = fetch(url, path) &&
                 (!m_run.verifyList || fetch(url + ListSignature::kSuffix, path + ListSignature::kSuffix));
    });
    return result;
}

bool ListCheck::VerifyList()
{
    if (!m_run.verifyList)
        return true;
    const EngineConfig& config = m_run.engine.config;
    int64_t time = 0;
    std::string error;
    // On success Verify fills time with the publication time carried by the signature file.
    if (!ListSignature::Verify(config.DownloadListPath(), config.DownloadListPath() + ListSignature::kSuffix,
                               m_publisherKey, time, error)) {
        Diagnostics::Printf("update refused: %s", error.c_str());
        return false;
    }
    // A signed list carries no version: an older one, served again, would roll back.
    const std::string acceptedPath = config.LocalListPath() + kAcceptedTimeSuffix;
    std::vector<char> kept;
    // With no accepted-time file, or text that atoll cannot parse, accepted is 0, so the first
    // signed list is taken whatever its time.
    int64_t accepted =
        FileOps::ReadAll(acceptedPath, kept) ? std::atoll(std::string(kept.begin(), kept.end()).c_str()) : 0;
    // An equal time passes. With accepted 500, a list of time 500 is accepted but not recorded
    // again, and a list of time 499 is refused.
    if (time < accepted) {
        Diagnostics::Printf("update refused: the list was published at %lld, %s (%lld)", static_cast<long long>(time),
                            EngineLog::kOlderThanAccepted, static_cast<long long>(accepted));
        return false;
    }
    // Recorded by the run, once it installs something of the list; a check only asks.
    m_run.listTime = time;
    // Only a strictly newer time needs writing. RecordAccepted checks this flag.
    m_run.listTimeToRecord = time > accepted;
    return true;
}

// The flag is cleared before writing, so later calls in the same run do nothing even if this write
// fails or MayWrite refuses.
void ListCheck::RecordAccepted(EngineRun& run)
{
    if (!run.listTimeToRecord)
        return;
    run.listTimeToRecord = false;
    const std::string acceptedPath = run.engine.config.LocalListPath() + kAcceptedTimeSuffix;
    if (!run.MayWrite(acceptedPath))
        return;
    // Stored as decimal text with a newline, which the atoll in VerifyList reads back.
    std::string text = std::to_string(run.listTime) + "\n";
    if (FileResult written = FileOps::WriteReplacing(acceptedPath, text.data(), text.size()); !written)
        Diagnostics::Printf("cannot record the list's time in %s: %s", acceptedPath.c_str(),
                            written.Message().c_str());
}
