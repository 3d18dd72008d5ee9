#pragma once
#include <cstdint>

// The message contract between the client and the updater: the codes carried in the
// dwData of WM_COPYDATA, and the names each program finds the other's window by.
namespace UpdateMessages {

// Updater to client.
constexpr uintptr_t UpdateReady = 0;
constexpr uintptr_t ClientExit = 2;
constexpr uintptr_t NoUpdate = 3;
constexpr uintptr_t UpdateFailed = 4;

// Client to updater.
constexpr uintptr_t InstallNow = 0;
constexpr uintptr_t InstallLater = 1;
// The client started after an install runs: its first page has loaded, or it has run for
// kConfirmAfterMs. Sent only by a client started with kConfirmVariable set.
constexpr uintptr_t ClientHealthy = 5;

// Set (to "1") in the environment of a client the updater starts after an install: that
// client confirms with ClientHealthy. A client without it confirms nothing.
constexpr const char* kConfirmVariable = "QORWEB_CONFIRM_RUN";
constexpr unsigned kConfirmAfterMs = 20000;

// The client's main window class, which the updater looks for.
constexpr const char* kClientWindowClass = "QorWebClient";
// The updater dialog's caption, which the client looks for.
constexpr const char* kUpdaterCaption = "QorUpdate";

// The programs' file names in the program folder.
constexpr const char* kClientProgram = "QorWebClient";
constexpr const char* kUpdaterProgram = "QorUpdate";

} // namespace UpdateMessages
