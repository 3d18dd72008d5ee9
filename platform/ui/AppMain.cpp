#include "platform/ui/CWinApp.h"

// The entry of every program built on the window layer (library qor_ui_main): the
// program's global application object does the rest.
int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
