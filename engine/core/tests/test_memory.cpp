/*
 * Checks the engine's ways of obtaining memory: zero-filling and hinted forms of new, the
 * malloc-style functions, the allocator for standard containers, and the object pools. The
 * zero-fill test first dirties and frees blocks of the size it is about to request, then looks for
 * zeros in the new object. The other tests pair each kind of allocation with its own kind of
 * release, and that pairing has to be kept when cases are added. The pool test also relies on a
 * block just freed being the next one handed out.
 */
#include "engine/core/memory/SAllocator.h"
#include "engine/core/memory/TravikAlloc.h"
#include "engine/core/memory/memoryPools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace
{

// There are no initialisers, so a new-expression without parentheses writes nothing to the
// members. Zeros found in them must come from the allocation.
struct SUninitialised
{
    std::int32_t Value;
    float Numbers[7];
    void* Pointer;
};

// The virtual destructor puts a hidden pointer into the object, so its bytes are never all zero.
// The test therefore checks the members and doesn't use allZero.
struct SEngineObject : travik::memory::SZeroFilled
{
    virtual ~SEngineObject() = default;
    std::int32_t Count;
    double Weights[5];
};

// Looks at raw bytes, so padding between members would have to be zero as well.
template <class T> bool allZero(const T* object, std::size_t count = 1)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(object);
    return std::all_of(bytes, bytes + sizeof(T) * count, [](unsigned char b) { return b == 0; });
}

// Dirties the allocator's recently freed blocks so that a zero fill cannot
// pass by luck.
void scribbleFreedBlocks(std::size_t size)
{
    // Each block has the size of the coming allocation, which makes the allocator likely to return
    // one of these dirty blocks.
    for (int i = 0; i < 8; ++i)
    {
        auto* block = static_cast<unsigned char*>(::operator new(size));
        std::memset(block, 0xA5, size);
        ::operator delete(block);
    }
}

TEST(EngineAllocation, ZeroFillingNew)
{
    scribbleFreedBlocks(sizeof(SUninitialised));
    auto* single = new (travik::memory::ZeroFill) SUninitialised;
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(allZero(single));
    delete single;

    scribbleFreedBlocks(sizeof(SUninitialised) * 3);
    auto* array = new (travik::memory::ZeroFill) SUninitialised[3];
    EXPECT_TRUE(allZero(array, 3));
    delete[] array;

    scribbleFreedBlocks(sizeof(SEngineObject));
    SEngineObject* object = new SEngineObject;
    EXPECT_EQ(object->Count, 0);
    EXPECT_TRUE(
        std::all_of(std::begin(object->Weights), std::end(object->Weights), [](double w) { return w == 0; }));
    delete object;
}

TEST(EngineAllocation, HintedFormsGoThroughTheHooks)
{
    using travik::memory::EMH_RESOURCE_DATA;
    auto* data = new (EMH_RESOURCE_DATA) unsigned char[4096];
    ASSERT_NE(data, nullptr);
    data[4095] = 1;
    TravikFree(data);

    auto* tracked = new (travik::memory::EMH_DEFAULT, 3, __FILE__, __LINE__) SUninitialised;
    ASSERT_NE(tracked, nullptr);
    // A delete-expression never picks an operator delete with extra arguments. The destructor and
    // the hinted operator delete are therefore called by hand, in that order.
    tracked->~SUninitialised();
    operator delete(tracked, travik::memory::EMH_DEFAULT);

    void* block = travik_malloc(10);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(travik_free(block), 0);
    TravikFree(nullptr);
}

TEST(EngineAllocation, ContainersOverTheEngineAllocator)
{
    std::vector<std::int64_t, travik::core::SAllocator<std::int64_t>> numbers;
    // Growing one element at a time forces repeated reallocation, and the last value, 999 * 999 =
    // 998001, must survive it.
    for (std::int64_t i = 0; i < 1000; ++i)
    {
        numbers.push_back(i * i);
    }
    EXPECT_EQ(numbers[999], 998001);
    // A set allocates tree nodes rather than ints, so the allocator must also work when rebound to
    // another type.
    std::set<int, std::less<int>, travik::core::SAllocator<int>> ordered = {5, 1, 3};
    EXPECT_EQ(*ordered.begin(), 1);
    EXPECT_EQ(travik::core::SAllocator<std::int64_t>().max_size(), SIZE_MAX / 8);
}

TEST(EnginePools, MatricesAndBoxesAreRecycled)
{
    using travik::core::CMatrix4;
    void* first = travik::memory::Matrix4Pool.malloc();
    ASSERT_NE(first, nullptr);
    // malloc() on the pool returns raw storage. The caller constructs the matrix in it and must
    // destroy it before handing the block back.
    auto* matrix = new (first) CMatrix4<float>();
    EXPECT_TRUE(matrix->isIdentity());
    matrix->~CMatrix4<float>();
    travik::memory::Matrix4Pool.free(first);
    EXPECT_EQ(travik::memory::Matrix4Pool.malloc(), first);
    travik::memory::Matrix4Pool.free(first);

    std::vector<void*> many;
    for (int i = 0; i < 100; ++i)
    {
        many.push_back(travik::memory::Matrix4Pool.malloc());
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(many.back()) % alignof(CMatrix4<float>), 0u);
    }
    // The set drops duplicates, so equal sizes prove that no block was handed out twice while all
    // 100 were held.
    EXPECT_EQ(std::set<void*>(many.begin(), many.end()).size(), many.size());
    for (void* block : many)
    {
        travik::memory::Matrix4Pool.free(block);
    }

    // construct() and destroy() join the storage and the constructor or destructor call, so
    // neither is called by hand here.
    travik::core::aabbox3d<float>* box = travik::memory::Aabbox3dfPool.construct();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(travik::memory::Aabbox3dfPool.is_from(box));
    travik::memory::Aabbox3dfPool.destroy(box);
}

} // namespace
