#include "platform/ui/CPaintDC.h"

#include "platform/ui/WndNative.h"

CPaintDC::CPaintDC(CWnd* pWnd) : CDC(pWnd ? WndAccess::NativeOf(*pWnd).paintCr : nullptr)
{
}
