#pragma once
#include "platform/ui/CWnd.h"

// A view: a child window of a frame that shows content and can be its active view. A view
// is made with new and owns itself: it deletes itself when its window is destroyed. UI
// thread only.
class CView : public CWnd
{
public:
    // Run by whoever made the view once it is set up (and again when it should start over).
    virtual void OnInitialUpdate() {}

protected:
    void PostNcDestroy() override { delete this; }
};
