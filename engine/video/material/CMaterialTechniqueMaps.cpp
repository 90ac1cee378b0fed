/*
 * Builds and reads tables that swap a material renderer's technique for another, depending on the
 * active map and the material's group. During a load, rules edit one byte row per map and group
 * pair; a renderer's stretch of the row starts at its TechniqueMapOffset, and each byte there
 * names the technique to draw with. postLoad packs these rows into the manager's flat arrays,
 * setActiveTechniqueMap picks out one map's rows, and getEffectiveTechnique reads a byte from
 * them. Whatever has no mapping keeps the technique that was asked for.
 */
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IMaterialTechniqueMapsReader.h"

#include <algorithm>
#include <set>

namespace travik::video
{

// Holds the working rows of one load. They live only as long as this object; postLoad copies them
// into the manager.
class CMaterialRendererManager::CMaterialTechniqueMapLoadState : public IMaterialTechniqueMapsReader
{
public:
    explicit CMaterialTechniqueMapLoadState(CMaterialRendererManager* manager)
        : IMaterialTechniqueMapsReader(manager)
    {
    }

    std::uint32_t getIDCount(E_MAP_GROUP kind) const override
    {
        return static_cast<std::uint32_t>(Manager->m_techniqueMapIds[kind].size());
    }

    std::int32_t getID(E_MAP_GROUP kind, const char* name) override
    {
        auto& ids = Manager->m_techniqueMapIds[kind];
        // A known name keeps its number. A new one takes the count before insertion, so names are
        // numbered 0, 1, 2 without gaps.
        const auto [node, added] = ids.try_emplace(name, static_cast<std::uint32_t>(ids.size()));
        return static_cast<std::int32_t>(node->second);
    }

    void clearIDs(E_MAP_GROUP kind) override { Manager->m_techniqueMapIds[kind].clear(); }

    void clear() override
    {
        Manager->m_activeTechniqueMap = -1;
        Manager->m_activeTechniqueRows.clear();
        Manager->m_techniqueMapEntries.clear();
        Manager->m_techniqueMapRows.clear();
        Manager->m_techniqueMapCount = 0;
        Manager->m_techniqueTotal = 0;
        // Offsets restart at 0, so this has to be emptied before addNewRenderers, or the renderers
        // would count as placed and get no new offset.
        m_placed.clear();
        addNewRenderers();
    }

    void addNewRenderers() override
    {
        const std::uint32_t before = Manager->m_techniqueTotal;
        std::uint32_t total = before;
        for (auto node = Manager->idBegin(); node != Manager->idEnd(); ++node)
        {
            const std::uint16_t id = node->second.id;
            if (m_placed.insert(id).second)
            {
                // With 5 techniques placed, a new renderer of 3 gets offset 5 and the total
                // becomes 8. Earlier offsets stay put, so bytes already set by rules keep their
                // meaning.
                Manager->getProperties(id).TechniqueMapOffset = total;
                total += Manager->get(id)->getTechniqueCount();
            }
        }
        // identityRow sizes its result by this total, so it is stored first. In the case of 5
        // growing to 8, bytes 5 to 7 are then appended as 0, 1, 2.
        Manager->m_techniqueTotal = total;
        if (total == before)
        {
            return;
        }
        // Rows made so far grow by the new renderers' bytes, each drawing
        // its techniques as they are until a rule says otherwise.
        const std::vector<std::uint8_t> identity = identityRow();
        for (auto& [key, row] : m_entries)
        {
            row.insert(row.end(), identity.begin() + before, identity.end());
        }
    }

    void insert(const SMapGroupKey& key) override
    {
        // A pair seen again keeps its row, with the changes earlier rules made to it.
        auto [node, added] = m_entries.try_emplace(key);
        if (added)
        {
            node->second = identityRow();
        }
        if (static_cast<std::int32_t>(key.Map) == CurrentId[EMG_MAP] &&
            static_cast<std::int32_t>(key.Group) == CurrentId[EMG_GROUP])
        {
            // Inserting into a std::map does not move other nodes, so the pointer stays good while
            // more pairs are added.
            m_current = &node->second;
        }
    }

    void endMapGroup(E_MAP_GROUP) override { m_current = nullptr; }

    void processRule(const char* fromName, std::uint8_t fromIndex, const char* toName,
                     std::uint8_t toIndex) override
    {
        for (std::vector<std::uint8_t>* row : chooseEntries())
        {
            processAssign(*row, fromName, fromIndex, toName, toIndex);
        }
    }

    void postLoad() override
    {
        const std::uint32_t maps = getIDCount(EMG_MAP);
        const std::uint32_t groups = getIDCount(EMG_GROUP);
        Manager->m_techniqueMapCount = maps;
        Manager->m_techniqueMapEntries.clear();
        Manager->m_techniqueMapRows.clear();
        Manager->m_techniqueMapEntries.reserve(m_entries.size());
        Manager->m_techniqueMapRows.reserve(m_entries.size() * Manager->m_techniqueTotal);
        // The entries come in key order, which the look-up relies on.
        for (const auto& [key, row] : m_entries)
        {
            // clearIDs leaves m_entries alone, so a row may carry a number at or past the present
            // count; such rows are left out.
            if (key.Map >= maps || key.Group >= groups)
            {
                continue;
            }
            // The start index must be taken before the bytes are appended. With 8 techniques the
            // starts are 0, 8, 16.
            Manager->m_techniqueMapEntries.push_back(
                {key.Map, key.Group, Manager->m_techniqueMapRows.size()});
            Manager->m_techniqueMapRows.insert(Manager->m_techniqueMapRows.end(), row.begin(), row.end());
        }
    }

private:
    std::vector<std::uint8_t> identityRow() const
    {
        std::vector<std::uint8_t> row(Manager->m_techniqueTotal);
        for (auto node = Manager->idBegin(); node != Manager->idEnd(); ++node)
        {
            const std::uint16_t id = node->second.id;
            const std::uint32_t offset = Manager->getProperties(id).TechniqueMapOffset;
            const std::uint8_t count = Manager->get(id)->getTechniqueCount();
            // The sum is made in 64 bits: an offset of 0xFFFFFFFF, which getEffectiveTechnique
            // treats as no place, would wrap to 0 in 32 bits at t = 1.
            for (std::uint8_t t = 0; t < count && std::uint64_t{offset} + t < row.size(); ++t)
            {
                row[offset + t] = t;
            }
        }
        return row;
    }

    std::vector<std::uint8_t>* find(std::uint32_t map, std::uint32_t group)
    {
        const auto node = m_entries.find({map, group});
        return node == m_entries.end() ? nullptr : &node->second;
    }

    // Picks the rows a rule changes. An open map group wins over the wildcards; otherwise both
    // wildcards give all rows, and one wildcard pairs each known name on its side with the current
    // id on the other. With neither, the list is empty and the rule has no effect.
    std::vector<std::vector<std::uint8_t>*> chooseEntries()
    {
        std::vector<std::vector<std::uint8_t>*> chosen;
        if (m_current)
        {
            chosen.push_back(m_current);
        }
        else if (Wildcard[EMG_MAP] && Wildcard[EMG_GROUP])
        {
            for (auto& [key, row] : m_entries)
            {
                chosen.push_back(&row);
            }
        }
        else if (Wildcard[EMG_MAP])
        {
            for (const auto& [name, map] : Manager->m_techniqueMapIds[EMG_MAP])
            {
                chosen.push_back(find(map, static_cast<std::uint32_t>(CurrentId[EMG_GROUP])));
            }
        }
        else if (Wildcard[EMG_GROUP])
        {
            for (const auto& [name, group] : Manager->m_techniqueMapIds[EMG_GROUP])
            {
                chosen.push_back(find(static_cast<std::uint32_t>(CurrentId[EMG_MAP]), group));
            }
        }
        // find gives null for a pair without a row, and processRule dereferences what it gets.
        std::erase(chosen, nullptr);
        return chosen;
    }

    void assign(std::vector<std::uint8_t>& row, std::uint16_t renderer, std::uint8_t fromIndex,
                std::uint8_t toIndex) const
    {
        const std::uint32_t offset = Manager->getProperties(renderer).TechniqueMapOffset;
        const std::uint8_t count = Manager->get(renderer)->getTechniqueCount();
        const std::uint8_t first = fromIndex == 255 ? 0 : fromIndex;
        // 255 stands for all techniques; another index covers itself alone, so 2 gives first 2 and
        // last 3. The + 1 cannot overflow, as 255 takes the other branch.
        const std::uint8_t last = fromIndex == 255 ? count : static_cast<std::uint8_t>(fromIndex + 1);
        for (std::uint32_t t = first; t < last && t < count && std::uint64_t{offset} + t < row.size(); ++t)
        {
            // toIndex is not compared with count here; getEffectiveTechnique does that at look-up.
            row[offset + t] = toIndex;
        }
    }

    void processAssign(std::vector<std::uint8_t>& row, const char* fromName, std::uint8_t fromIndex,
                       const char* toName, std::uint8_t toIndex) const
    {
        if (!RendererWildcard)
        {
            assign(row, CurrentRenderer, fromIndex, toIndex);
            return;
        }
        // A technique name can have a different index in each renderer, so names are resolved per
        // renderer and the indices passed in are not used. A null fromName becomes 255, all
        // techniques; a renderer lacking either name is left as it is.
        for (auto node = Manager->idBegin(); node != Manager->idEnd(); ++node)
        {
            const std::uint16_t id = node->second.id;
            const CMaterialRenderer& renderer = *Manager->get(id);
            const std::uint8_t from = fromName ? renderer.getTechniqueID(fromName) : 255;
            const std::uint8_t to = renderer.getTechniqueID(toName);
            if ((fromName && from == InvalidTechnique) || to == InvalidTechnique)
            {
                continue;
            }
            assign(row, id, from, to);
        }
    }

    std::map<SMapGroupKey, std::vector<std::uint8_t>> m_entries;
    // Points into m_entries while a map group is open; null sends chooseEntries to the wildcards.
    std::vector<std::uint8_t>* m_current = nullptr;
    // The renderers that have their place in the rows of this load.
    std::set<std::uint16_t> m_placed;
};

bool CMaterialRendererManager::loadMaterialTechniqueMaps(io::IReadFile* file)
{
    CMaterialTechniqueMapLoadState state(this);
    return state.load(file);
}

bool CMaterialRendererManager::loadMaterialTechniqueMaps(const char* fileName)
{
    io::IFileSystem* fileSystem = m_driver ? m_driver->getFileSystem() : nullptr;
    io::IReadFile* file = fileSystem && fileName ? fileSystem->createAndOpenFile(fileName) : nullptr;
    if (!file)
    {
        return false;
    }
    const bool loaded = loadMaterialTechniqueMaps(file);
    // The reference from createAndOpenFile is given up here, whether or not the load succeeded.
    file->drop();
    return loaded;
}

// Looks up without adding, unlike getID in the load state. -1 means a null name, a kind other than
// 0 or 1, or an unknown name.
std::int32_t CMaterialRendererManager::getNameID(const char* name, std::uint8_t kind) const
{
    if (!name || kind > 1)
    {
        return -1;
    }
    const auto node = m_techniqueMapIds[kind].find(name);
    return node == m_techniqueMapIds[kind].end() ? -1 : static_cast<std::int32_t>(node->second);
}

bool CMaterialRendererManager::setActiveTechniqueMap(std::int32_t map)
{
    // Cleared first, so that a rejected map such as -1 switches the mapping off instead of leaving
    // the former one in force. The row starts refer to the arrays postLoad builds, so select a map
    // after loading.
    m_activeTechniqueRows.clear();
    const std::size_t groups = m_techniqueMapIds[1].size();
    const bool known = map >= 0 && groups > 0 && static_cast<std::uint32_t>(map) < m_techniqueMapCount;
    m_activeTechniqueMap = known ? map : -1;
    if (!known)
    {
        return false;
    }
    // The map's rows by group, so that a material's look-up is two indexed
    // reads. Groups past 255 cannot be a material's.
    m_activeTechniqueRows.assign(std::min<std::size_t>(groups, 256), -1);
    // Finds the map's first entry, from which the loop walks to its last. With 8 techniques, 3
    // groups, entries (0,0), (0,2), (1,1) and map 1, the search lands on the third entry and the
    // rows become -1, 16, -1.
    const auto first = std::lower_bound(
        m_techniqueMapEntries.begin(), m_techniqueMapEntries.end(), static_cast<std::uint32_t>(map),
        [](const STechniqueMapEntry& entry, std::uint32_t key) { return entry.Map < key; });
    for (auto entry = first;
         entry != m_techniqueMapEntries.end() && entry->Map == static_cast<std::uint32_t>(map); ++entry)
    {
        if (entry->Group < m_activeTechniqueRows.size())
        {
            m_activeTechniqueRows[entry->Group] = static_cast<std::int64_t>(entry->Row);
        }
    }
    return true;
}

std::uint8_t CMaterialRendererManager::getEffectiveTechnique(const CMaterialRenderer& renderer,
                                                             std::uint8_t group, std::uint8_t technique) const
{
    const std::uint16_t id = renderer.getId();
    // The registry entry at the renderer's id must be this very renderer: an
    // id freed and given to another renderer has that renderer's offset.
    if (m_activeTechniqueMap < 0 || group >= m_activeTechniqueRows.size() || get(id).get() != &renderer)
    {
        return technique;
    }
    const std::int64_t row = m_activeTechniqueRows[group];
    const std::uint32_t offset = getProperties(id).TechniqueMapOffset;
    const std::uint8_t count = renderer.getTechniqueCount();
    // -1 marks a group without a row. The test against the total keeps the read from running on
    // into the next pair's row.
    if (row < 0 || offset == 0xFFFFFFFFu || technique >= count ||
        std::uint64_t{offset} + technique >= m_techniqueTotal)
    {
        return technique;
    }
    // With row 16, offset 5 and technique 2 this reads byte 23, the last of an 8 byte row.
    const std::uint8_t mapped = m_techniqueMapRows[static_cast<std::size_t>(row) + offset + technique];
    // For a renderer of 3 techniques, a byte of 1 returns 1, while 3 or more falls back to the
    // technique asked for.
    return mapped < count ? mapped : technique;
}

} // namespace travik::video
