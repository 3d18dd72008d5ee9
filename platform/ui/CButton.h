#pragma once
#include "platform/ui/CWnd.h"

// A push button of a dialog; a click sends WM_COMMAND with its id to the dialog.
class CButton : public CWnd
{
};
