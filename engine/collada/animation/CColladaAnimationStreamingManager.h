#pragma once

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/animation/SColladaAnimationAccessor.h"

#include <boost/intrusive_ptr.hpp>

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace travik::io
{
class IReadFile;
} // namespace travik::io

namespace travik::collada
{

class CAnimationStreamingManager;

// What a caller asks for: the key data of a database's clip at a time
// (clamped by the caller to the clip's range). A null clip stands for the
// database's whole range.
struct SAnimationBlockSearchKey
{
    CColladaDatabase database;
    const SAnimationClip* clip = nullptr;
    std::int32_t time = 0;
};

// Reads slices of a database file by offset and size, all at once.
class COnDemandReader
{
public:
    explicit COnDemandReader(io::IReadFile* file);
    ~COnDemandReader();
    // False unless the whole slice lies inside the file and was read.
    bool read(std::uint32_t size, std::uint32_t offset, void* buffer);

private:
    io::IReadFile* m_file;
};

// The key data of one segment while blocks use it: read from the file for
// a streamed segment, the image's own for one stored inside it.
struct SSegmentState
{
    std::int32_t useCount = 0;
    std::unique_ptr<std::uint32_t[]> buffer;
    CAnimationKeyData streamed;
    // Null when the slice could not be read or does not hold a key block.
    const CAnimationKeyData* data = nullptr;
};

// The key data of one (database, clip, segment), ready for accessors. A
// block prefetches the block of the following slice as soon as somebody
// besides the manager's list holds it, so that playing forward finds the
// next slice loaded; blocks nobody holds are freed along their chain.
class CAnimationBlock
{
public:
    void grab();
    void drop();

    // The block serving the key's time along the chain from this one, or
    // null when the key is of another clip or the chain does not reach it.
    CAnimationBlock* getBlock(const SAnimationBlockSearchKey& key);

    const SAnimationSegment* getSegment() const { return m_segment; }
    const SAnimationClip* getClip() const { return m_clip; }
    // The key data, null when the slice failed to load.
    const CAnimationKeyData* getData() const { return m_state ? m_state->data : nullptr; }
    std::int32_t getReferenceCount() const { return m_count; }
    CAnimationBlock* getNext() const { return m_next; }
    CAnimationBlock* getPrevious() const { return m_previous; }
    const CColladaDatabase& getDatabase() const { return m_database; }

private:
    friend class CAnimationStreamingManager;

    CAnimationBlock(CAnimationStreamingManager& manager, const CColladaDatabase& database,
                    const SAnimationClip* clip, const SAnimationSegment* segment);
    ~CAnimationBlock() = default;
    void prepareNextBlock();
    void free();

    CAnimationStreamingManager& m_manager;
    std::int32_t m_count = 0;
    CColladaDatabase m_database;
    const SAnimationClip* m_clip;
    const SAnimationSegment* m_segment;
    SSegmentState* m_state = nullptr;
    CAnimationBlock* m_next = nullptr;
    CAnimationBlock* m_previous = nullptr;
};

inline void intrusive_ptr_add_ref(CAnimationBlock* block)
{
    block->grab();
}
inline void intrusive_ptr_release(CAnimationBlock* block)
{
    block->drop();
}

// The process-wide owner of animation key data: hands out blocks, keeps
// them sorted for look-up and reads streamed slices on demand. One
// recursive mutex guards the list, the blocks' counts and links, and the
// segment states, because look-ups, grabs and frees nest.
class CAnimationStreamingManager
{
public:
    // Slices above this size are refused rather than allocated.
    static constexpr std::uint32_t kMaxSliceBytes = 64u << 20;

    CAnimationStreamingManager();
    ~CAnimationStreamingManager();
    CAnimationStreamingManager(const CAnimationStreamingManager&) = delete;
    CAnimationStreamingManager& operator=(const CAnimationStreamingManager&) = delete;

    // The one set by the device, else one made on first use.
    static CAnimationStreamingManager* Instance;
    static CAnimationStreamingManager& get();

    // The listed block for the key, or a new one; null when the database has
    // no animations or no segment. The caller gets no reference.
    CAnimationBlock* getAnimationBlock(const SAnimationBlockSearchKey& key);
    // Makes the pointer refer to the block for the key, first along the
    // chain of the block it holds; unchanged when there is none.
    void getAnimationBlock(const SAnimationBlockSearchKey& key, boost::intrusive_ptr<CAnimationBlock>& block);
    // Drops what is kept of a database beyond its blocks (nothing is cached
    // beyond the blocks, so there is nothing to drop).
    void release(const CColladaDatabase& database);

    std::size_t getBlockCount() const { return m_blocks.size(); }
    // How many times slices were read from files.
    std::uint32_t getReadCount() const { return m_reads; }
    // The use count of a segment's key data, 0 when no block uses it.
    std::int32_t getUseCount(const SAnimationSegment* segment) const;
    bool isResident(const SAnimationSegment* segment) const;

private:
    friend class CAnimationBlock;

    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    void registerAnimationBlock(CAnimationBlock* block);
    void unregisterAnimationBlock(CAnimationBlock* block);
    SSegmentState* acquire(const CColladaDatabase& database, const SAnimationSegment* segment);
    void releaseState(const SAnimationSegment* segment);

    pthread_mutex_t m_mutex;
    std::vector<CAnimationBlock*> m_blocks;
    std::unordered_map<const SAnimationSegment*, std::unique_ptr<SSegmentState>> m_states;
    std::uint32_t m_reads = 0;
};

} // namespace travik::collada
