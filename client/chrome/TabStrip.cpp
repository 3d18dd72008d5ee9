#include "client/chrome/TabStrip.h"

TabStrip::TabStrip()
{
    for (int id = kFirstId; id <= kLastId; ++id)
        m_freeIds.push_back(id);
}

int TabStrip::Add()
{
    if (m_freeIds.empty())
        return 0;
    int id = m_freeIds.back();
    m_freeIds.pop_back();
    m_ids.push_back(id);
    m_nCurrent = Count() - 1;
    return id;
}

bool TabStrip::Activate(int index)
{
    if (index < 0 || index >= Count() || index == m_nCurrent)
        return false;
    m_nCurrent = index;
    return true;
}

TabStrip::Closed TabStrip::Close(int index)
{
    Closed closed;
    if (index <= 0 || index >= Count())
        return closed;
    closed.closedId = m_ids[static_cast<std::size_t>(index)];
    m_ids.erase(m_ids.begin() + index);
    m_freeIds.push_back(closed.closedId);
    if (m_nCurrent != index)
        closed.formerCurrent = m_nCurrent > index ? m_nCurrent - 1 : m_nCurrent;
    closed.newCurrent = index < Count() ? index : index - 1;
    m_nCurrent = closed.newCurrent;
    return closed;
}

CRect TabStrip::TabRect(int index)
{
    int x = kTabLeft + kTabStep * index;
    return CRect(x, kTabTop, x + kTabStep - 2, kTabTop + kTabHeight);
}
