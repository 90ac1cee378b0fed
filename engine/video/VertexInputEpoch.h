#pragma once

#include <atomic>
#include <cstdint>

namespace travik::video
{

// A count that moves whenever something a draw reads its vertex inputs
// through changes: a buffer gets new contents or another usage, a shader
// another input table, an attribute map other entries (a new map included,
// as it may take a freed one's address). A driver that remembers what it
// last set up compares this one number instead of those contents. The
// fields of a vertex stream are plain data and have to be compared by value.
// Buffers may be filled on loader threads, hence the atomic.
inline std::atomic<std::uint64_t> VertexInputEpoch{1};

inline std::uint64_t getVertexInputEpoch()
{
    return VertexInputEpoch.load(std::memory_order_relaxed);
}

inline void noteVertexInputChange()
{
    VertexInputEpoch.fetch_add(1, std::memory_order_relaxed);
}

} // namespace travik::video
