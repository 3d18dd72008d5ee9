#pragma once
#include "platform/ui/CDC.h"

class CWnd;

// The device context of a window's WM_PAINT (and of its WM_ERASEBKGND): made in the handler
// and gone with it. Outside painting it draws nothing. UI thread only.
class CPaintDC : public CDC
{
public:
    explicit CPaintDC(CWnd* pWnd);
};
