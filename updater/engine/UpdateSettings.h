#pragma once
#include <cstddef>
#include <string>

// The updater's settings in config.ini, section info, read the same way by the updater and by
// qorupdate-check:
//   updateWebAddress  the update server's address (URL root of the lists and files)
//   updateCaFile      an extra CA file (PEM) trusted beside the system's store, for a server
//                     of the shop's own whose certificate comes from a private CA; relative
//                     to the program folder, or absolute
// Each value holds at most kMaxValue bytes. A longer one is refused whole, never cut: a cut
// address or path names something else.
// Read on the caller's thread; ApplyCaFile on the main thread before any internet session.
class UpdateSettings
{
public:
    static constexpr size_t kMaxValue = 259;

    // Reads configPath; a relative updateCaFile is taken from programFolder (no trailing "/").
    // A missing file reads as no settings.
    static UpdateSettings Read(const std::string& configPath, const std::string& programFolder);

    // The server's address; "" when it is missing or refused (AddressProblem says why).
    const std::string& Address() const { return m_address; }
    // Why Address is empty, one line naming the settings file; "" when it is set.
    const std::string& AddressProblem() const { return m_addressProblem; }

    // The extra CA file as a full path; "" when none is set or the setting is refused.
    const std::string& CaFile() const { return m_caFile; }
    // Every internet session made afterwards trusts CaFile beside the system's store. No file
    // set, or one that is refused, missing or unreadable: the system's store alone, and the
    // diagnostics say so for the latter. True when an extra file is trusted.
    bool ApplyCaFile() const;

private:
    std::string m_address;
    std::string m_addressProblem;
    std::string m_caFile;
    std::string m_caProblem; // a refused updateCaFile, for the diagnostics of ApplyCaFile
};
