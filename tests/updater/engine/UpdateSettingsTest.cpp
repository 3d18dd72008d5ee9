// The updater's settings as the updater and qorupdate-check both read them: one limit for
// every value, a longer value refused whole, and the extra CA file found from the program
// folder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixtures/TempFolder.h"
#include "updater/engine/UpdateSettings.h"

namespace {

TEST(UpdateSettings, ValuesAreTakenWholeUpToTheLimitAndRefusedBeyondIt)
{
    TempFolder program;
    program.Write("certs/ca.pem", "a CA");
    const std::string atLimit = "http://127.0.0.1:1/" + std::string(UpdateSettings::kMaxValue - 19, 'a');
    const std::string absoluteCa = program.PathOf("certs/ca.pem");
    struct Case
    {
        const char* what;
        std::string config; // "" writes no config.ini
        std::string address;
        std::string problem; // part of AddressProblem
        std::string caFile;
        bool trusted;
    };
    // A missing CA file still gets its absolute path from the program folder, but ApplyCaFile must
    // return false for it, while a path beyond the limit gives no CA path at all.
    const std::vector<Case> cases = {
        {"no settings file", "", "", "has no [info] updateWebAddress", "", false},
        {"no address", "[info]\r\ntitle=x\r\n", "", "has no [info] updateWebAddress", "", false},
        {"address at the limit", "[info]\r\nupdateWebAddress=" + atLimit + "\r\n", atLimit, "", "", false},
        {"address one byte longer", "[info]\r\nupdateWebAddress=" + atLimit + "a\r\n", "",
         "updateWebAddress in " + program.PathOf("config.ini") + " is longer than 259 bytes", "", false},
        {"relative CA file", "[info]\r\nupdateWebAddress=u\r\nupdateCaFile=certs/ca.pem\r\n", "u", "", absoluteCa,
         true},
        {"absolute CA file", "[info]\r\nupdateWebAddress=u\r\nupdateCaFile=" + absoluteCa + "\r\n", "u", "",
         absoluteCa, true},
        {"missing CA file", "[info]\r\nupdateWebAddress=u\r\nupdateCaFile=certs/none.pem\r\n", "u", "",
         program.PathOf("certs/none.pem"), false},
        {"CA file path beyond the limit",
         "[info]\r\nupdateWebAddress=u\r\nupdateCaFile=certs/" + std::string(UpdateSettings::kMaxValue, 'c') + "\r\n",
         "u", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // config.ini is written for every case, but a case with an empty config reads none.ini
        // instead, so no settings file is found.
        program.Write("config.ini", c.config);
        // The second argument is the program folder, which turns a relative updateCaFile such as
        // certs/ca.pem into absoluteCa.
        UpdateSettings settings = UpdateSettings::Read(program.PathOf(c.config.empty() ? "none.ini" : "config.ini"),
                                                       program.Path());
        EXPECT_EQ(settings.Address(), c.address);
        // Only a refused or absent address is checked for a problem, and only as a substring,
        // since the message also holds the config path.
        if (c.address.empty())
            EXPECT_NE(settings.AddressProblem().find(c.problem), std::string::npos) << settings.AddressProblem();
        else
            EXPECT_EQ(settings.AddressProblem(), "");
        EXPECT_EQ(settings.CaFile(), c.caFile);
        EXPECT_EQ(settings.ApplyCaFile(), c.trusted);
    }
    // Read with no settings file and apply, so later tests do not run with the CA file of the last
    // case applied.
    UpdateSettings::Read(program.PathOf("none.ini"), program.Path()).ApplyCaFile(); // the system's store again
}

} // namespace
