#include "platform/inet/BodyStage.h"

#include <algorithm>
#include <cstring>

bool BodyStage::Offer(const char* data, size_t n)
{
    size_t taken = 0;
    if (!HasData()) {
        m_bytes.clear();
        m_offset = 0;
        if (m_lent != nullptr) {
            taken = std::min(n, m_lentRoom - m_lentFilled);
            std::memcpy(m_lent + m_lentFilled, data, taken);
            m_lentFilled += taken;
        }
    } else if (m_bytes.size() - m_offset >= kLimitBytes) {
        return false;
    }
    m_bytes.insert(m_bytes.end(), data + taken, data + n); // what the reader had no room for
    return true;
}

size_t BodyStage::TakeTo(void* buf, size_t count)
{
    const size_t n = std::min(count, m_bytes.size() - m_offset);
    if (n > 0)
        std::memcpy(buf, m_bytes.data() + m_offset, n);
    m_offset += n;
    return n;
}

size_t BodyStage::AppendTo(std::vector<char>& body, size_t count)
{
    const size_t n = std::min(count, m_bytes.size() - m_offset);
    const char* from = m_bytes.data() + m_offset;
    body.insert(body.end(), from, from + n);
    m_offset += n;
    return n;
}

void BodyStage::Lend(char* buf, size_t room)
{
    m_lent = buf;
    m_lentRoom = room;
    m_lentFilled = 0;
}

void BodyStage::Unlend()
{
    m_lent = nullptr;
    m_lentRoom = m_lentFilled = 0;
}

void BodyStage::Adopt(std::vector<char>& spare)
{
    m_bytes.swap(spare);
    m_bytes.clear();
    m_offset = 0;
}

void BodyStage::GiveBack(std::vector<char>& spare)
{
    m_bytes.clear();
    m_offset = 0;
    spare.swap(m_bytes);
}

void BodyStage::Release()
{
    std::vector<char>().swap(m_bytes);
    m_offset = 0;
}
