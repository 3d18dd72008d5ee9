/*
 * Builds a CDC on the window's paint context; with no window the context is null.
 */
#include "platform/ui/CPaintDC.h"

#include "platform/ui/NativeWindow.h"

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(pWnd ? pWnd->GetNative().PaintContext() : nullptr)
{
}
