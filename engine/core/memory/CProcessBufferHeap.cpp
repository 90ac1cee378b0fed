/*
 * Hands out scratch blocks by moving a top pointer up through an arena, and takes them back in any
 * order. The lengths at both ends of a block let release look at its neighbours without a free
 * list: a negative length marks a free block. Holes below the top are merged but not reused until
 * the top drops past them. The free functions forward to the calling thread's heap, and an
 * initialisation step sizes and frees that heap.
 */
#include "engine/core/memory/CProcessBufferHeap.h"

#include "engine/core/IThread.h"
#include "engine/core/InitializationSteps.h"
#include "engine/core/Printer.h"
#include "engine/core/SSharedString.h"

#include <cstdio>
#include <functional>

namespace travik::core
{

namespace
{

// Whole 32-bit words that hold the given bytes, without overflow for any size.
std::size_t wordsFor(std::size_t bytes)
{
    return bytes / 4 + (bytes % 4 != 0 ? 1 : 0);
}

// Words a block needs for size payload bytes: header, payload, trailer,
// rounded up to an even count.
std::size_t blockWords(std::size_t size)
{
    // Adding 3 covers the two length words and the rounding: 8 bytes give (2 + 3) & ~1 = 4 words,
    // and 0 bytes give 2.
    return (wordsFor(size) + 3) & ~std::size_t{1};
}

// Block lengths are stored as signed 32-bit words and negated, so no arena may exceed that range.
constexpr std::size_t MaxArenaWords = std::numeric_limits<std::int32_t>::max() - 1;

} // namespace

CProcessBufferHeap::CProcessBufferHeap(std::int32_t defaultSize) : m_defaultSize(defaultSize) {}

CProcessBufferHeap::~CProcessBufferHeap()
{
    if (setSize(0, false) != ESSR_REFUSED)
    {
        return;
    }
    os::Printer::log("Destroying process buffer heap with allocated blocks:", ELL_ERROR);
    dump(os::Printer::Logger.load(), ELL_ERROR);
    freeArena();
}

void* CProcessBufferHeap::alloc(std::size_t size)
{
    // The arena is made on first use, and again after it was freed. If that fails the pointers
    // stay null, the room below is 0 and the request goes to allocExcess.
    if (m_begin == nullptr && m_defaultSize > 0)
    {
        setSize(static_cast<std::size_t>(m_defaultSize), false);
    }
    const std::size_t words = blockWords(size);
    if (words > static_cast<std::size_t>(m_end - m_top))
    {
        return allocExcess(size);
    }
    const auto n = static_cast<std::int32_t>(words);
    std::int32_t* header = m_top;
    // For 10 bytes n is 6: words 0 and 5 hold the length and the payload starts at word 1.
    header[0] = n;
    header[n - 1] = n;
    m_top += n;
    return header + 1;
}

void* CProcessBufferHeap::allocExcess(std::size_t size) const
{
    if (!m_excessEnabled)
    {
        return nullptr;
    }
    // Must stay an array of std::byte, since release deletes it as one.
    return new (std::nothrow) std::byte[size]();
}

void CProcessBufferHeap::release(void* block)
{
    auto* payload = static_cast<std::int32_t*>(block);
    // std::less orders pointers into unrelated allocations, which the plain < operator does not
    // promise. A block outside the arena came from allocExcess.
    const std::less<const std::int32_t*> below;
    if (below(payload, m_begin) || !below(payload, m_end))
    {
        delete[] static_cast<std::byte*>(block);
        return;
    }
    std::int32_t* header = payload - 1;
    const std::int32_t n = header[0];
    header[0] = -n;
    header[n - 1] = -n;
    // The topmost block is held between calls, so a negative word here can only be the trailer
    // just written.
    if (m_top[-1] >= 0)
    {
        mergeFree(header);
        return;
    }
    // The freed block was the topmost one; the block below it may be free too.
    m_top += m_top[-1];
    // One step is enough, because free neighbours are already merged; the sentinel 0 stops it at
    // the first block. With blocks 4 held, 6 free and 4 released, the top goes from 14 to 10 to 4.
    if (m_top[-1] < 0)
    {
        m_top += m_top[-1];
    }
}

void CProcessBufferHeap::mergeFree(std::int32_t* header)
{
    std::int32_t* start = header;
    std::int32_t length = -header[0];
    // The word below a block is the trailer of the block under it, or the
    // arena's sentinel 0 for the first block.
    if (start[-1] < 0)
    {
        start += start[-1];
        // Reads the lower block's trailer through header, as start has already moved.
        length -= header[-1];
    }
    // Not the topmost block, so a block header lies just above it.
    if (start[length] < 0)
    {
        length -= start[length];
    }
    // Only the outer two words matter from here on; old lengths inside the merged block are never
    // read. Free 4, freed 6 and free 8 become one block marked -18.
    start[0] = -length;
    start[length - 1] = -length;
}

int CProcessBufferHeap::setSize(std::size_t bytes, bool force)
{
    const std::size_t words = wordsFor(bytes);
    if (m_begin != nullptr)
    {
        // Sizes compare in whole words, so 5 and 8 bytes count as the same. This match returns
        // before force is looked at, and held blocks then survive.
        if (static_cast<std::size_t>(m_end - m_begin) == words)
        {
            return ESSR_DONE;
        }
        if (m_top != m_begin && !force)
        {
            return ESSR_REFUSED;
        }
        // The old arena goes before the new one is requested, so a result of ESSR_OUT_OF_MEMORY
        // leaves the heap without an arena.
        freeArena();
    }
    if (words == 0)
    {
        return ESSR_DONE;
    }
    if (words > MaxArenaWords)
    {
        return ESSR_OUT_OF_MEMORY;
    }
    // The first word is a sentinel 0 below the first block; together with the
    // allocator's 16-byte alignment it puts every payload on 8 bytes.
    auto* arena = new (std::nothrow) std::int32_t[words + 1]();
    if (arena == nullptr)
    {
        return ESSR_OUT_OF_MEMORY;
    }
    m_begin = arena + 1;
    m_top = m_begin;
    m_end = m_begin + words;
    return ESSR_DONE;
}

void CProcessBufferHeap::freeArena()
{
    if (m_begin != nullptr)
    {
        // Steps back over the sentinel to the pointer that new[] returned.
        delete[](m_begin - 1);
    }
    m_begin = nullptr;
    m_end = nullptr;
    m_top = nullptr;
}

int CProcessBufferHeap::dump(ILogger* logger, ELOG_LEVEL level) const
{
    int count = 0;
    for (const std::int32_t* header = m_begin; header < m_top;
         header += header[0] < 0 ? -header[0] : header[0])
    {
        if (header[0] < 0)
        {
            continue;
        }
        ++count;
        if (logger == nullptr)
        {
            continue;
        }
        char line[64];
        // Shows the payload room after rounding, not the size asked for: a 1-byte request appears
        // as 8.
        std::snprintf(line, sizeof(line), "0x%08lx: %8d", reinterpret_cast<unsigned long>(header + 1),
                      (header[0] - 2) * 4);
        logger->log(line, level);
    }
    return count;
}

std::size_t CProcessBufferHeap::getSize() const
{
    return static_cast<std::size_t>(m_end - m_begin) * 4;
}

std::ptrdiff_t CProcessBufferHeap::getAvailableMemory() const
{
    // Blocks take an even number of words, so an odd last word is unusable. With 7 words free the
    // result is 6 * 4 - 8 = 16; with none it is -8.
    const std::ptrdiff_t usableWords = (m_end - m_top) & ~std::ptrdiff_t{1};
    return usableWords * 4 - 8;
}

CProcessBufferHeap& getProcessBufferHeap()
{
    return thread::this_thread::get()->getProcessBufferHeap();
}

void* allocProcessBuffer(std::size_t size)
{
    return getProcessBufferHeap().alloc(size);
}

// Must run on the thread that took the block: another thread's heap would not find it in its arena
// and would pass it to delete[].
void releaseProcessBuffer(void* block)
{
    getProcessBufferHeap().release(block);
}

int setProcessBufferHeapSize(std::size_t bytes)
{
    return getProcessBufferHeap().setSize(bytes, false);
}

std::size_t getProcessBufferHeapSize()
{
    return getProcessBufferHeap().getSize();
}

std::ptrdiff_t getProcessBufferHeapAvailableMemory()
{
    return getProcessBufferHeap().getAvailableMemory();
}

void setProcessBufferHeapExcessEnabled(bool enabled)
{
    getProcessBufferHeap().setExcessEnabled(enabled);
}

bool isProcessBufferHeapExcessEnabled()
{
    return getProcessBufferHeap().isExcessEnabled();
}

int dumpProcessBufferAllocations(ILogger* logger, ELOG_LEVEL level)
{
    return getProcessBufferHeap().dump(logger, level);
}

void processBufferHeapInit(bool start)
{
    constexpr std::size_t MainThreadHeapSize = 0x20000;
    if (start)
    {
        setProcessBufferHeapSize(MainThreadHeapSize);
        return;
    }
    if (setProcessBufferHeapSize(0) != CProcessBufferHeap::ESSR_REFUSED)
    {
        return;
    }
    ILogger* logger = os::Printer::Logger.load();
    os::Printer::log("Freeing process buffer heap would fail due to the following allocated blocks:",
                     ELL_ERROR);
    dumpProcessBufferAllocations(logger, ELL_ERROR);
    os::Printer::log("Freeing anyways (at Travik exit)", ELL_ERROR);
    // Forced, so pointers to blocks still held are invalid after this.
    getProcessBufferHeap().setSize(0, true);
}

namespace
{

// The shared-string heap's step goes first so that it is torn down last.
const bool ProcessBufferHeapStepRegistered =
    (registerSharedStringHeapInit(), registerInitStep(processBufferHeapInit), true);

} // namespace

} // namespace travik::core
