// qorupdate-check: asks the update server named in the program folder's config.ini whether
// the programs are up to date, the way the updater does before it downloads anything, and
// prints what would be fetched. Exit status: 0 up to date, 1 update available, 2 the check
// failed.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sys/ProgramPath.h"
#include "updater/engine/CMyDireVadir.h"
#include "updater/engine/UpdateSettings.h"

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::printf("usage: %s\n"
                    "Reads [info] updateWebAddress from config.ini beside this program, fetches the\n"
                    "server's file list and prints how much differs from direvadir.list.\n",
                    argv[0]);
        return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const std::string folder = ProgramPath::Folder();
    const UpdateSettings settings = UpdateSettings::Read(folder + "/config.ini", folder);
    if (settings.Address().empty()) {
        std::fprintf(stderr, "No usable update address: %s.\n", settings.AddressProblem().c_str());
        return 2;
    }
    const char* address = settings.Address().c_str();
    std::printf("Update server: %s\n", address);
    settings.ApplyCaFile();

    // Working files of its own: a running updater's direvadir.ini and direvadir.html must
    // not be touched. The local list is only read.
    CMyDireVadir* engine = CMyDireVadir::CreateInstance("qorupdate-check.ini", false, address, "direvadir.list",
                                                        "filelist_000.txt", "qorupdate-check.html", "", "", "");
    if (!engine) {
        std::fprintf(stderr, "Out of memory.\n");
        return 2;
    }
    int rc;
    if (engine->DownLoadFileList()) {
        std::printf("Update available: %d file(s), %u bytes to fetch.\n", engine->GetNeedDownFileNum() - 1,
                    engine->GetSizeTotal());
        engine->ClearTempFile();
        rc = 1;
    } else {
        tagDownLoadStatus status;
        engine->GetDownLoadStatus(&status);
        if (status.nStatus == CMyDireVadir::kFailed) {
            std::printf("The update check failed: the file list could not be fetched or read (%s).\n",
                        status.szStatusText);
            rc = 2;
        } else {
            // A release whose client did not run was rolled back: it is not offered again.
            if (engine->IsListRefused())
                std::fprintf(stderr, "The server's list (%s) was refused: its release was rolled back because its "
                                     "client did not confirm that it runs.\n",
                             engine->GetListIdentity().c_str());
            std::printf("您使用的已经是最新版本\n");
            rc = 0;
        }
    }
    engine->Release();
    return rc;
}
