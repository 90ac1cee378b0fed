#pragma once

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/core/memory/CProcessBufferHeap.h"

#include <list>

namespace travik::collada
{

// The effects one material renderer is built from, in order: the effect it
// is named after, then those the factory adds. Each entry's handle keeps its
// database loaded while the list lives. The nodes come from the calling
// thread's scratch heap, so a list stays on the thread that made it.
struct SEffectList
{
    struct SEntry
    {
        CColladaDatabase database;
        const SEffect* effect = nullptr;
    };

    std::list<SEntry, core::SProcessBufferAllocator<SEntry>> entries;

    // Appends the effects "file#id" names: "#id" looks in the first entry's
    // database, a text without '#' appends every effect of the file in
    // library order. False, logged, when the file or the effect is not found
    // (or "#id" is used on an empty list); the list is then unchanged.
    bool add(const char* text);
    void add(const CColladaDatabase& database, const SEffect* effect) { entries.push_back({database, effect}); }

    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
};

} // namespace travik::collada
