#pragma once
#include <cstddef>
#include <vector>

#include "platform/ui/CRect.h"

// The tab strip's bookkeeping without windows: which identifiers are free, which tab is
// current, and where each tab sits. CTabBar keeps its tab windows and views in the same
// order and applies what these operations decide. UI thread only (plain value).
//
// Identifiers 2001 to 3001 start free; a new tab takes the last free one and a closed tab's
// identifier goes back to the end, so they are reused last in, first out and the first tab
// gets 3001. The tab at index 0 (the home tab) can never be closed.
class TabStrip
{
public:
    static constexpr int kTabStep = 104;   // between the left edges of neighbouring tabs
    static constexpr int kTabLeft = 57;    // left edge of the first tab
    static constexpr int kTabTop = 30;
    static constexpr int kTabHeight = 30;
    static constexpr int kFirstId = 2001;
    static constexpr int kLastId = 3001;

    TabStrip();

    // Appends a tab and makes it current. Its identifier, or 0 (nothing opened) when no
    // identifier is free.
    int Add();
    // Makes the tab at index current. False when it is current already or there is none.
    bool Activate(int index);

    // What closing a tab did: the identifier it gave back, the index (after the removal)
    // of the tab that was current before when that tab is still open, else -1, and the
    // index of the tab current now. closedId is 0 when nothing was closed.
    struct Closed
    {
        int closedId = 0;
        int formerCurrent = -1;
        int newCurrent = -1;
    };
    // Closes the tab at index: the tab that moves into its place becomes current, or the
    // new last tab when the last one was closed. Index 0 or past the end closes nothing.
    Closed Close(int index);

    int Count() const { return static_cast<int>(m_ids.size()); }
    // -1 while there is no tab.
    int Current() const { return m_nCurrent; }
    int IdAt(int index) const { return m_ids.at(static_cast<std::size_t>(index)); }
    const std::vector<int>& FreeIds() const { return m_freeIds; }

    // The tab at index in strip coordinates: 102 x 30, two pixels apart.
    static CRect TabRect(int index);

private:
    std::vector<int> m_ids; // in strip order
    std::vector<int> m_freeIds;
    int m_nCurrent = -1;
};
