#pragma once
#include "platform/ui/CWinApp.h"

// The updater program: shows the progress dialog modally and ends when it closes.
class CZQ_DownLoadApp : public CWinAppEx
{
public:
    CZQ_DownLoadApp();
    BOOL InitInstance() override;
};
