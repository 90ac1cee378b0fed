#pragma once

#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/core/memory/SAllocator.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace travik::core::detail
{

namespace sidedcollection
{

// Entries that need no data of their own beside their id.
struct SEmptyProperties
{
};

// Values held through a reference-counted pointer: a slot is in use while the
// pointer is set, and the collection holds the last reference when the
// object's count is 1.
template <class Value> struct SValueTraits
{
    static bool isInUse(const Value& value) { return value != nullptr; }

    template <class Properties> static bool isLastReference(const Value& value, const Properties&)
    {
        return value->getReferenceCount() == 1;
    }
};

} // namespace sidedcollection

// A registry that holds values under a unique name and under a small id at the
// same time: a value is found by name once and addressed by id afterwards. Ids
// stay stable for the life of their entry; freed ids are given out again
// lowest first, and the slot table only ever shrinks at its end. Names are not
// copied: a name must stay valid while its entry carries it, and a managed name
// is freed with delete[] when it leaves the collection.
template <class Value, class Id = unsigned short, class Properties = sidedcollection::SEmptyProperties,
          class Traits = sidedcollection::SValueTraits<Value>>
class SIDedCollection
{
public:
    static constexpr Id InvalidId = static_cast<Id>(-1);

    struct SName
    {
        const char* get() const { return name; }
        void setManaged(bool value) const { managed = value; }
        bool isManaged() const { return managed; }
        bool operator<(const SName& other) const { return std::strcmp(name, other.name) < 0; }

        const char* name;
        mutable bool managed;
    };

    struct SIdValue
    {
        explicit SIdValue(Id entryId) : properties(), id(entryId) {}

        Properties properties;
        Id id;
    };

private:
    using NameIndex =
        std::map<SName, SIdValue, std::less<SName>, core::SAllocator<std::pair<const SName, SIdValue>>>;
    using Node = typename NameIndex::iterator;

    struct SEntry
    {
        // The new value gains its reference before the old one is released.
        void set(const Value& newValue, Node newNode)
        {
            value = newValue;
            node = newNode;
        }

        void reset()
        {
            value = Value();
            node = Node();
        }

        Value value;
        Node node;
    };

public:
    using const_iterator = typename NameIndex::const_iterator;

    SIDedCollection() = default;
    SIDedCollection(const SIDedCollection&) = delete;
    SIDedCollection& operator=(const SIDedCollection&) = delete;

    ~SIDedCollection()
    {
        m_table.clear();
        for (const auto& node : m_names)
        {
            freeName(node.first);
        }
    }

    // The name must be new: a name that is already registered, or a full table,
    // gives InvalidId and changes nothing (a managed name then stays the
    // caller's).
    Id insert(const char* name, const Value& value, bool managed = false)
    {
        const Id id = m_nextId;
        if (!name || id == InvalidId)
        {
            return InvalidId;
        }
        const auto [node, added] = m_names.try_emplace(SName{name, managed}, id);
        if (!added)
        {
            return InvalidId;
        }
        ++m_count;
        if (id < m_table.size())
        {
            m_table[id].set(value, node);
        }
        else
        {
            m_table.push_back(SEntry{value, node});
        }
        advanceNextId();
        return id;
    }

    // Without force an entry that another holder still references stays.
    bool remove(Id id, bool force = false)
    {
        if (!isLive(id))
        {
            return false;
        }
        SEntry& entry = m_table[id];
        if (!force && !Traits::isLastReference(entry.value, entry.node->second.properties))
        {
            return false;
        }
        if constexpr (requires(Properties & properties) { properties.onRemove(*this, id); })
        {
            entry.node->second.properties.onRemove(*this, id);
        }
        eraseNode(entry.node);
        entry.reset();
        --m_count;
        if (id < m_nextId)
        {
            m_nextId = id;
        }
        shrinkTable();
        return true;
    }

    // Removes in ascending name order; returns how many went.
    Id removeAll(bool force = false)
    {
        Id removed = 0;
        for (auto node = m_names.begin(); node != m_names.end();)
        {
            const Id id = node->second.id;
            ++node;
            if (remove(id, force))
            {
                ++removed;
            }
        }
        return removed;
    }

    Id removeUnused() { return removeAll(false); }

    // Keeps the id and the value; the properties return to their defaults.
    bool rename(Id id, const char* newName, bool managed = false)
    {
        if (!isLive(id) || !newName)
        {
            return false;
        }
        const auto [node, added] = m_names.try_emplace(SName{newName, false}, id);
        if (!added)
        {
            return false;
        }
        SEntry& entry = m_table[id];
        eraseNode(entry.node);
        node->first.setManaged(managed);
        entry.node = node;
        return true;
    }

    Id getId(const char* name) const
    {
        if (!name)
        {
            return InvalidId;
        }
        const auto node = m_names.find(SName{name, false});
        return node == m_names.end() ? InvalidId : node->second.id;
    }

    // An id past the table gives an empty value; a free slot gives its own.
    const Value& get(Id id) const
    {
        static const Value empty{};
        return id < m_table.size() ? m_table[id].value : empty;
    }

    // The id must be live.
    const Properties& getProperties(Id id) const { return m_table[id].node->second.properties; }
    Properties& getProperties(Id id) { return m_table[id].node->second.properties; }

    Id getMaxID() const { return m_table.empty() ? InvalidId : static_cast<Id>(m_table.size() - 1); }
    Id getNextId() const { return m_nextId; }
    Id size() const { return m_count; }

    const_iterator idBegin() const { return m_names.begin(); }
    const_iterator idEnd() const { return m_names.end(); }

private:
    bool isLive(Id id) const { return id < m_table.size() && Traits::isInUse(m_table[id].value); }

    static void freeName(const SName& name)
    {
        if (name.isManaged())
        {
            delete[] name.get();
        }
    }

    void eraseNode(Node node)
    {
        freeName(node->first);
        m_names.erase(node);
    }

    void advanceNextId()
    {
        while (m_nextId < m_table.size() && Traits::isInUse(m_table[m_nextId].value))
        {
            ++m_nextId;
        }
    }

    // Cuts the table just after its last slot in use; a table with none in use
    // keeps its length.
    void shrinkTable()
    {
        for (std::size_t end = m_table.size(); end > 0; --end)
        {
            if (Traits::isInUse(m_table[end - 1].value))
            {
                m_table.resize(end);
                return;
            }
        }
    }

    NameIndex m_names;
    std::vector<SEntry, core::SAllocator<SEntry>> m_table;
    Id m_nextId = 0;
    Id m_count = 0;
};

namespace uniquename
{

// Counts the letters after the base up by one: a 'Z' turns to 'A' and carries
// to the letter before it, never into the base.
inline void carry(char* name, std::size_t baseLength, std::size_t position)
{
    name[position] = 'A';
    for (std::size_t at = position; at > baseLength; --at)
    {
        if (name[at - 1] != 'Z')
        {
            ++name[at - 1];
            return;
        }
        name[at - 1] = 'A';
    }
}

} // namespace uniquename

// A name that isTaken does not report as taken: the base itself, or the base
// followed by capital letters (A to Z, AA to AZ, BAA to BAZ, BBAA, ...). The
// name lies in a block of maxLength + 1 bytes of the calling thread's scratch
// heap, which the caller gives back; null when no such name fits.
template <class Test> char* createUniqueName(const char* base, unsigned maxLength, const Test& isTaken)
{
    const std::size_t baseLength = std::strlen(base);
    if (baseLength > maxLength)
    {
        return nullptr;
    }
    auto* name = static_cast<char*>(allocProcessBuffer(std::size_t{maxLength} + 1));
    if (!name)
    {
        return nullptr;
    }
    std::memset(name, 0, std::size_t{maxLength} + 1);
    std::memcpy(name, base, baseLength);
    if (!isTaken(static_cast<const char*>(name)))
    {
        return name;
    }
    std::size_t position = baseLength;
    while (position < maxLength)
    {
        if (position == baseLength && name[position] == '\0')
        {
            name[position] = 'A';
        }
        else if (name[position] != 'Z')
        {
            ++name[position];
        }
        else if (position + 1 < maxLength)
        {
            name[position + 1] = 'A';
            uniquename::carry(name, baseLength, position);
            ++position;
        }
        else
        {
            break;
        }
        if (!isTaken(static_cast<const char*>(name)))
        {
            return name;
        }
    }
    releaseProcessBuffer(name);
    return nullptr;
}

} // namespace travik::core::detail
