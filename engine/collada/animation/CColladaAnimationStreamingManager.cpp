/*
 * Serves animation key data slice by slice: a look-up turns a clip and a time into a block, and
 * the block's segment state holds the keys, taken from the loaded image or read from its file. The
 * manager's list counts as one reference on a block, so a count of 1 means nobody outside holds
 * it. The first outside grab links the block of the following slice, and drops back to 1 may
 * destroy blocks along those links. Grabbing thus runs a look-up under the lock already held,
 * which needs the recursive mutex.
 */
#include "engine/collada/animation/CColladaAnimationStreamingManager.h"

#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/Printer.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace travik::collada
{

// ---- reader -------------------------------------------------------------------------

COnDemandReader::COnDemandReader(io::IReadFile* file) : m_file(file)
{
    if (m_file)
    {
        m_file->grab();
    }
}

COnDemandReader::~COnDemandReader()
{
    if (m_file)
    {
        m_file->drop();
    }
}

bool COnDemandReader::read(std::uint32_t size, std::uint32_t offset, void* buffer)
{
    if (!m_file)
    {
        return false;
    }
    const std::int64_t fileSize = m_file->getSize();
    // The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus size 0x20
    // would give 0x10 and pass. The offset must also fit the int32 that seek is given.
    if (fileSize < 0 || std::uint64_t{offset} + size > static_cast<std::uint64_t>(fileSize) ||
        offset > 0x7FFFFFFFu || !m_file->seek(static_cast<std::int32_t>(offset)))
    {
        return false;
    }
    return m_file->read(buffer, size) == static_cast<std::int32_t>(size);
}

// ---- blocks ---------------------------------------------------------------------------

namespace
{

bool hasDatabase(const CColladaDatabase& database)
{
    return database.isValid();
}

// The list order: blocks without a database first, then by clip address,
// then by segment start.
bool before(bool aSet, const SAnimationClip* aClip, std::int32_t aStart, bool bSet, const SAnimationClip* bClip,
            std::int32_t bStart)
{
    if (aSet != bSet)
    {
        return !aSet;
    }
    if (aClip != bClip)
    {
        return std::less<const SAnimationClip*>()(aClip, bClip);
    }
    return aStart < bStart;
}

// Turns a null clip into the address of the root's whole-range clip, so keys naming that clip
// either way find the same block. Null when no clip is given and the database has no root.
const SAnimationClip* clipOf(const SAnimationBlockSearchKey& key)
{
    if (key.clip)
    {
        return key.clip;
    }
    const SCollada* root = key.database.getRoot();
    return root ? &root->wholeRangeClip : nullptr;
}

} // namespace

CAnimationBlock::CAnimationBlock(CAnimationStreamingManager& manager, const CColladaDatabase& database,
                                 const SAnimationClip* clip, const SAnimationSegment* segment)
    : m_manager(manager), m_database(database), m_clip(clip), m_segment(segment)
{
}

void CAnimationBlock::grab()
{
    m_manager.lock();
    ++m_count;
    // The list's own reference is the first, so 2 means the first outside holder. A newly made
    // successor is not grabbed, stays at 1 and prefetches nothing itself, which keeps the
    // look-ahead at one block.
    if (m_count == 2 && !m_next)
    {
        prepareNextBlock();
    }
    m_manager.unlock();
}

void CAnimationBlock::drop()
{
    // The block may be gone before the lock is given back.
    CAnimationStreamingManager& manager = m_manager;
    manager.lock();
    --m_count;
    if (m_count == 1)
    {
        // While its predecessor is still held from outside, this block stays as that one's
        // prefetched slice; otherwise nothing needs it.
        if (!m_previous || m_previous->m_count == 1)
        {
            free();
        }
        else if (m_next && m_next != this && m_next->m_count == 1)
        {
            // A prefetched successor that stays: its own prefetch goes.
            m_next->free();
        }
    }
    manager.unlock();
}

void CAnimationBlock::prepareNextBlock()
{
    std::int32_t nextTime = 0;
    // Playback wraps: in a clip from 0 to 100, slice 0 to 39 asks for time 40, while slice 80 to
    // 119 covers the clip's end and asks for time 0.
    if (m_clip->end <= m_segment->end)
    {
        nextTime = m_clip->start;
        if (m_segment->start <= m_clip->start)
        {
            // The whole clip lies in this slice.
            m_next = this;
            return;
        }
    }
    else
    {
        nextTime = m_segment->end + 1;
    }
    // std::clamp needs a lower bound that is not above the upper one, so the bounds are sorted in
    // case a clip ends before it starts.
    nextTime = std::clamp(nextTime, std::min(m_clip->start, m_clip->end), std::max(m_clip->start, m_clip->end));
    CAnimationBlock* next = m_manager.getAnimationBlock({m_database, m_clip, nextTime});
    // A self link means there is no successor to walk to or free; being non-null, it also keeps
    // later grabs from searching again.
    if (!next || next == this || next->m_segment == m_segment)
    {
        // A table that sends the next time back into this slice.
        m_next = this;
        return;
    }
    // A block has one back link, so the old predecessor loses its forward link. With that null,
    // its next rise from 1 to 2 prefetches again.
    if (next->m_previous && next->m_previous != this)
    {
        next->m_previous->m_next = nullptr;
    }
    m_next = next;
    next->m_previous = this;
}

CAnimationBlock* CAnimationBlock::getBlock(const SAnimationBlockSearchKey& key)
{
    if (hasDatabase(key.database) != hasDatabase(m_database) || clipOf(key) != m_clip)
    {
        return nullptr;
    }
    // Links may form loops that do not pass through this block; the walk is
    // bounded by the number of listed blocks.
    CAnimationBlock* current = this;
    for (std::size_t steps = 0; steps <= m_manager.m_blocks.size() + 1; ++steps)
    {
        // From slice 0 to 39, time 50 steps forward to slice 40 to 79. A time in a gap between two
        // slices steps forward, then back to the start, which ends the walk with null.
        if (key.time < current->m_segment->start)
        {
            current = current->m_previous;
        }
        else if (key.time <= current->m_segment->end)
        {
            return current;
        }
        else
        {
            current = current->m_next;
        }
        if (!current || current == this)
        {
            return nullptr;
        }
    }
    return nullptr;
}

// Unlists and destroys the block, and with it the prefetched successors that
// only the list holds, one after the other.
void CAnimationBlock::free()
{
    // The manager is kept in a local because this block is deleted in the first pass. No lock is
    // taken here; callers must hold it.
    CAnimationStreamingManager& manager = m_manager;
    CAnimationBlock* block = this;
    while (block)
    {
        CAnimationBlock* next = nullptr;
        manager.unregisterAnimationBlock(block);
        // The back link is cleared before the delete, so the successor does not point at a
        // destroyed block. A successor at count 1 is held by the list alone and goes in the next
        // pass.
        if (block->m_next && block->m_next != block && block->m_next->m_previous == block)
        {
            block->m_next->m_previous = nullptr;
            if (block->m_next->m_count == 1)
            {
                next = block->m_next;
            }
        }
        // In a loop of two blocks the predecessor is also the successor; clearing its forward link
        // makes the chain end there instead of coming back to this block.
        if (block->m_previous && block->m_previous != block && block->m_previous->m_next == block)
        {
            block->m_previous->m_next = nullptr;
        }
        manager.releaseState(block->m_segment);
        delete block;
        block = next;
    }
}

// ---- manager --------------------------------------------------------------------------

CAnimationStreamingManager* CAnimationStreamingManager::Instance = nullptr;

CAnimationStreamingManager& CAnimationStreamingManager::get()
{
    if (Instance)
    {
        return *Instance;
    }
    static CAnimationStreamingManager fallback;
    return fallback;
}

CAnimationStreamingManager::CAnimationStreamingManager()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CAnimationStreamingManager::~CAnimationStreamingManager()
{
    // Blocks still listed are held by animators that outlive the manager;
    // they are left alone.
    pthread_mutex_destroy(&m_mutex);
    if (Instance == this)
    {
        Instance = nullptr;
    }
}

void CAnimationStreamingManager::registerAnimationBlock(CAnimationBlock* block)
{
    const auto at = std::lower_bound(m_blocks.begin(), m_blocks.end(), block, [](const CAnimationBlock* a,
                                                                                 const CAnimationBlock* b) {
        return before(hasDatabase(a->m_database), a->m_clip, a->m_segment->start, hasDatabase(b->m_database),
                      b->m_clip, b->m_segment->start);
    });
    m_blocks.insert(at, block);
    ++block->m_count;
}

void CAnimationStreamingManager::unregisterAnimationBlock(CAnimationBlock* block)
{
    const auto at = std::find(m_blocks.begin(), m_blocks.end(), block);
    if (at != m_blocks.end())
    {
        m_blocks.erase(at);
        --block->m_count;
    }
}

SSegmentState* CAnimationStreamingManager::acquire(const CColladaDatabase& database,
                                                   const SAnimationSegment* segment)
{
    // One state per segment, shared by the blocks of all clips that use it: the first loads it,
    // later ones only raise the count. A failed load stays too, with null data, and is tried again
    // only after its last user has gone.
    std::unique_ptr<SSegmentState>& slot = m_states[segment];
    if (!slot)
    {
        slot = std::make_unique<SSegmentState>();
        CResFile* file = database.getResFile();
        if (segment->useCount != 0 || segment->data.value != 0)
        {
            // Stored inside the image and resolved when it was loaded.
            slot->data = file->getKeyData(segment);
        }
        else
        {
            ++m_reads;
            const std::uint32_t size = static_cast<std::uint32_t>(segment->size);
            const char* name = file->getFileName();
            io::IFileSystem* files = CResFileManager::Inst ? CResFileManager::Inst->getFileSystem() : nullptr;
            io::IReadFile* opened = name && files ? files->createAndOpenFile(name) : nullptr;
            COnDemandReader reader(opened);
            if (opened)
            {
                opened->drop();
            }
            // The signs are checked on the stored int32 fields, since a negative size would become
            // a huge unsigned one. Whole words are needed because the buffer is made of uint32:
            // 4096 bytes make 1024 elements.
            const bool sane = segment->size > 0 && segment->fileOffset >= 0 && size % 4 == 0 &&
                              size <= kMaxSliceBytes;
            if (sane)
            {
                slot->buffer.reset(new (std::nothrow) std::uint32_t[size / 4]);
            }
            if (slot->buffer && reader.read(size, static_cast<std::uint32_t>(segment->fileOffset),
                                            slot->buffer.get()) &&
                slot->streamed.resolve(slot->buffer.get(), size))
            {
                slot->data = &slot->streamed;
            }
            else
            {
                slot->buffer.reset();
                os::Printer::log("animation data could not be read", name ? name : "", ELL_WARNING);
            }
        }
    }
    ++slot->useCount;
    return slot.get();
}

void CAnimationStreamingManager::releaseState(const SAnimationSegment* segment)
{
    const auto found = m_states.find(segment);
    if (found != m_states.end() && --found->second->useCount <= 0)
    {
        // A streamed slice is freed with its last block.
        m_states.erase(found);
    }
}

std::int32_t CAnimationStreamingManager::getUseCount(const SAnimationSegment* segment) const
{
    const auto found = m_states.find(segment);
    return found == m_states.end() ? 0 : found->second->useCount;
}

bool CAnimationStreamingManager::isResident(const SAnimationSegment* segment) const
{
    const auto found = m_states.find(segment);
    // True only for streamed slices, as keys stored in the image leave the buffer null.
    return found != m_states.end() && found->second->buffer != nullptr;
}

CAnimationBlock* CAnimationStreamingManager::getAnimationBlock(const SAnimationBlockSearchKey& key)
{
    const SCollada* root = key.database.getRoot();
    if (!root || root->animations.count <= 0)
    {
        return nullptr;
    }
    const SAnimationSegment* segment = key.database.getAnimationSegment(key.time);
    const SAnimationClip* clip = clipOf(key);
    if (!segment || !clip)
    {
        return nullptr;
    }
    lock();
    const bool set = hasDatabase(key.database);
    // The 0 is a placeholder; the comparison uses the captured clip and start. The loop below then
    // skips entries that tie on both but belong to another segment.
    auto at = std::lower_bound(m_blocks.begin(), m_blocks.end(), 0, [&](const CAnimationBlock* b, int) {
        return before(hasDatabase(b->m_database), b->m_clip, b->m_segment->start, set, clip, segment->start);
    });
    for (; at != m_blocks.end() && (*at)->m_clip == clip && (*at)->m_segment->start == segment->start; ++at)
    {
        if ((*at)->m_segment == segment)
        {
            CAnimationBlock* found = *at;
            unlock();
            return found;
        }
    }
    // The new block is returned with a count of 1, the list's own; the caller's grab makes it 2
    // and starts the prefetch.
    auto* block = new CAnimationBlock(*this, key.database, clip, segment);
    block->m_state = acquire(key.database, segment);
    registerAnimationBlock(block);
    unlock();
    return block;
}

void CAnimationStreamingManager::getAnimationBlock(const SAnimationBlockSearchKey& key,
                                                   boost::intrusive_ptr<CAnimationBlock>& block)
{
    if (block)
    {
        lock();
        CAnimationBlock* found = block->getBlock(key);
        if (found)
        {
            // Playing forward with A held and B prefetched, the pointer grabs B first, which
            // prefetches C, and then drops A. A falls to 1 with no held predecessor and is freed,
            // while B stays at 2. The lock spans the search and the grab, so a drop on another
            // thread cannot free the found block in between.
            block = found;
            unlock();
            return;
        }
        unlock();
    }
    if (CAnimationBlock* found = getAnimationBlock(key))
    {
        block = found;
    }
}

void CAnimationStreamingManager::release(const CColladaDatabase&)
{
}

} // namespace travik::collada
