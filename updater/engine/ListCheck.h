#pragma once
#include <string>
#include <vector>

#include "updater/engine/CFileDesc.h"
#include "updater/engine/ListSignature.h"

class EngineRun;
class LocalList;

// One check of the server's list against the local one, at the start of a run: fetches the
// list (with its signature when the program folder holds the publisher's key), verifies the
// signature and that the list is not older than the newest one accepted, reads it, looks it
// up among the refused lists (RefusedLists) and keeps the records that differ. Made by
// CMyDireVadir::DownLoadFileList on the caller's thread, over that check's new run.
class ListCheck
{
public:
    // Beside the local list: the publication time of the newest signed list a run began to
    // install; a check that installs nothing leaves it alone.
    static constexpr const char* kAcceptedTimeSuffix = ".accepted";

    explicit ListCheck(EngineRun& run) : m_run(run) {}

    // Removes a list fetched earlier, then fetches, verifies and reads the list and fills the
    // run: whether files must match its stamps, its identity, whether it is refused (then
    // nothing is to fetch) and the records to fetch. False when the list cannot be fetched,
    // verified or read; the run then has nothing to fetch.
    bool Run(const LocalList& local);

    // The records of remote that local lacks or holds with another stamp (ASCII case folded)
    // or size, in remote's order; a name listed twice is kept twice. Pure.
    static std::vector<CFileDesc> Differing(const std::vector<CFileDesc>& remote, const LocalList& local);

    // Records the verified list's time as the newest accepted, once per run, before the first
    // of its files is put in place: from then on an older list would take back what this one
    // installs. Nothing for a list that is not newer. Download thread.
    static void RecordAccepted(EngineRun& run);

private:
    // Whether lists must be signed: true and the run's verifyList set when the program folder
    // holds the publisher's key; true without it; false when a key is there but cannot be used.
    bool LoadPublisherKey();
    // The list into the download list path, and its signature beside it when lists are signed.
    bool FetchList();
    // With a key: the fetched list's signature verifies and its time is not older than the
    // newest accepted one. True without a key. Nothing is recorded here.
    bool VerifyList();

    EngineRun& m_run;
    ListSignature::PublicKey m_publisherKey{};
};
