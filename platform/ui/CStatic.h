#pragma once
#include "platform/ui/CWnd.h"

// A static text control of a dialog (GetDlgItem gives one for a label).
class CStatic : public CWnd
{
};
