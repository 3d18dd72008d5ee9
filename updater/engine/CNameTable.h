#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sys/AsciiCase.h"

// Table from names to pointers, names compared with ASCII letters folded (A-Z = a-z; every
// other byte must match exactly). Used by the INI reader and as the local list's index.
// Values are not owned. Not thread-safe: one thread at a time.
template <typename T>
class CNameTable
{
public:
    explicit CNameTable(bool allowDuplicates = false) : m_bAllowDuplicates(allowDuplicates) {}
    CNameTable(const CNameTable&) = delete;
    CNameTable& operator=(const CNameTable&) = delete;

    // The value of the first entry equal to name, or null.
    T* Find(const char* name) const
    {
        auto bucket = m_buckets.find(BucketKey(name));
        if (bucket == m_buckets.end())
            return nullptr;
        for (const Entry& e : bucket->second)
            if (NamesEqual(e.name.c_str(), name))
                return e.value;
        return nullptr;
    }

    // Adds the pair; false (and no change) when the name is present and duplicates are not
    // allowed.
    bool Insert(const char* name, T* value)
    {
        if (!m_bAllowDuplicates && Find(name))
            return false;
        m_buckets[BucketKey(name)].push_back(Entry{name, value});
        return true;
    }

    void Clear() { m_buckets.clear(); }

    // The bucket a name falls into: every byte read as a signed 8-bit value with A-Z folded
    // to a-z, added into a sum and XOR-ed into an accumulator;
    // key = ((length * 256) | accumulator) * 65536 | sum, in 32-bit arithmetic.
    static uint32_t BucketKey(const char* name)
    {
        uint32_t sum = 0, acc = 0, length = 0;
        for (const char* p = name; *p; ++p, ++length) {
            int32_t v = static_cast<signed char>(AsciiCase::Lower(*p));
            sum += static_cast<uint32_t>(v);
            acc ^= static_cast<uint32_t>(v);
        }
        return ((length * 256u) | acc) * 65536u | sum;
    }

    static bool NamesEqual(const char* a, const char* b) { return AsciiCase::Equal(a, b); }

private:
    struct Entry
    {
        std::string name;
        T* value;
    };
    std::map<uint32_t, std::vector<Entry>> m_buckets;
    bool m_bAllowDuplicates;
};
