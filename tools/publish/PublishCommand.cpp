/*
 * Turns the qorpublish arguments into either a key pair or a ListPublisher run. Run handles
 * --make-keys only when it is the first argument. Otherwise it reads the arguments in a single
 * pass, handing options straight to the publisher and collecting everything else as positionals.
 * It then checks that there are exactly two positionals and that the secret key is usable, and
 * publishes with the current time. A malformed command line returns kUsage; anything the signature
 * code or the publisher turns down returns kRefused.
 */
#include "tools/publish/PublishCommand.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "tools/publish/ListPublisher.h"
#include "updater/engine/ListSignature.h"

namespace {

constexpr const char* kTool = "qorpublish: ";

// Splits "FOLDER=PACKNAME,PACKPATH". Pack names hold neither "=" nor ",", so the pack path
// may hold both; the folder may not hold "=".
bool ParsePack(const std::string& text, ListPublisher::Pack& pack)
{
    // Only the first "=" ends the folder, and the comma is looked for after it. So
    // "a=sound.paq,x,y" gives folder "a", name "sound.paq" and path "x,y", while a comma before
    // the "=" stays in the folder.
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    size_t comma = text.find(',', eq + 1);
    if (comma == std::string::npos)
        return false;
    pack.folder = text.substr(0, eq);
    pack.packName = text.substr(eq + 1, comma - eq - 1);
    pack.packPath = text.substr(comma + 1);
    // Each part must be non-empty, so "=sound.paq,x", "a=,x" and "a=sound.paq," are all refused.
    return !pack.folder.empty() && !pack.packName.empty() && !pack.packPath.empty();
}

} // namespace

const char* PublishCommand::Usage()
{
    return "Usage: qorpublish [options] RELEASE_DIR OUTPUT_LIST\n"
           "       qorpublish --make-keys SECRET_KEY PUBLIC_KEY\n"
           "Writes the binary file list of an update server: one record per regular file below\n"
           "RELEASE_DIR, sorted by path. OUTPUT_LIST is left out when it lies inside RELEASE_DIR.\n"
           "--make-keys writes a new signing key pair: keep SECRET_KEY private and ship PUBLIC_KEY\n"
           "as publisher.pub in the program folder, so that the updater installs only signed lists.\n"
           "\n"
           "Options:\n"
           "  --target-prefix PREFIX   put every plain file below PREFIX in the program folder\n"
           "                           (for example ZQ_Temp\\ to hold files back until the user agrees)\n"
           "  --pack FOLDER=PACKNAME,PACKPATH\n"
           "                           files below the sub-folder FOLDER become entries of the pack\n"
           "                           PACKNAME (sound.paq, texture.paq, ui.paq, Particles.paq or\n"
           "                           path.paq) kept at PACKPATH in the program folder; repeatable\n"
           "  --sign SECRET_KEY        also write OUTPUT_LIST.sig, the list's signature with the\n"
           "                           time of publication\n"
           "  --help                   show this text\n"
           "  --                       end of options\n";
}

int PublishCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Only recognised in first place; given later, "--make-keys" falls to the unknown-option check
    // and returns kUsage.
    if (!args.empty() && args[0] == "--make-keys") {
        if (args.size() != 3) {
            err << kTool << "--make-keys expects SECRET_KEY and PUBLIC_KEY (see --help)\n";
            return kUsage;
        }
        std::string error;
        if (!ListSignature::MakeKeyPair(args[1], args[2], error)) {
            err << kTool << error << "\n";
            return kRefused;
        }
        out << "made a key pair: secret " << args[1] << ", public " << args[2] << "\n";
        return kOk;
    }

    ListPublisher publisher;
    std::string secretKey;
    std::vector<std::string> positional;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", any argument not starting with "-", and every argument after "--" count as
        // positionals.
        if (!options || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        // Usage is printed and Run returns at once, even if later arguments are wrong.
        if (arg == "--help" || arg == "-h") {
            out << Usage();
            return kOk;
        }
        // "--name value" or "--name=value".
        std::string name = arg, value;
        bool hasValue = false;
        // Only the first "=" splits, so "--pack=a=b,c" gives the name "--pack" and the value
        // "a=b,c".
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // The name is checked before any value is consumed, so an unknown option never swallows
        // the argument after it.
        if (name != "--target-prefix" && name != "--pack" && name != "--sign") {
            err << kTool << "unknown option " << name << " (see --help)\n";
            return kUsage;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                err << kTool << "option " << name << " needs a value (see --help)\n";
                return kUsage;
            }
            // The next argument is taken as the value even when it starts with "-": "--sign
            // --pack" makes "--pack" the secret key.
            value = args[++i];
        }
        if (name == "--sign") {
            // A repeated --sign or --target-prefix keeps the last value, while each --pack adds
            // another pack.
            secretKey = value;
        } else if (name == "--target-prefix") {
            publisher.SetTargetPrefix(value);
        } else {
            ListPublisher::Pack pack;
            if (!ParsePack(value, pack)) {
                err << kTool << "--pack expects FOLDER=PACKNAME,PACKPATH, not \"" << value << "\"\n";
                return kUsage;
            }
            publisher.AddPack(pack);
        }
    }
    if (positional.size() != 2) {
        err << kTool << "expected RELEASE_DIR and OUTPUT_LIST, got " << positional.size()
            << " argument(s) (see --help)\n";
        return kUsage;
    }

    std::string error;
    // The key is checked before Publish, so a bad key stops the run before the release folder is
    // walked or anything is written.
    if (!secretKey.empty() && !ListSignature::CheckSecretKey(secretKey, error)) {
        err << kTool << error << "\n";
        return kRefused;
    }
    // The signature's time is the current time from std::time, in seconds.
    if (!publisher.Publish(positional[0], positional[1], secretKey, static_cast<int64_t>(std::time(nullptr)))) {
        err << kTool << publisher.Error() << "\n";
        return kRefused;
    }
    size_t packed = 0;
    for (const CFileDesc& rec : publisher.Records())
        packed += rec.m_nPackFlag == 1 ? 1 : 0;
    out << "published " << publisher.Records().size() << " files (" << packed << " in packs), "
        << publisher.TotalBytes() << " bytes, to " << positional[1] << (secretKey.empty() ? "" : ", signed") << "\n";
    return kOk;
}
