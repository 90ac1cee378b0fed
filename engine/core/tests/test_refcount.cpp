/*
 * Exercises intrusive reference counting in its two forms: objects deleted through a virtual hook,
 * and blocks that carry a trailing table in the same allocation. A tracked object reports its end
 * to a log outside itself, so the tests can still read the result after the object has gone. The
 * central rule is who owns the first reference: an object created with count one belongs to its
 * creator, who must drop it, while one created with zero belongs to the first pointer that takes
 * it.
 */
#include "engine/core/IReferenceCounted.h"
#include "engine/core/ISharedMemoryBlockHeader.h"
#include "engine/core/math/CMatrix4.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

namespace
{

// Declared in each test ahead of the object it watches, because that object's destructor writes
// here through a reference.
struct DeletionLog
{
    int onDeleteCalls = 0;
    int destructorCalls = 0;
    int valueSeenInOnDelete = 0;
};

class CTracked : public travik::IReferenceCounted
{
public:
    CTracked(DeletionLog& log, int initialCount = 1) : IReferenceCounted(initialCount), m_log(log) {}
    ~CTracked() override { ++m_log.destructorCalls; }

protected:
    void onDelete() override
    {
        ++m_log.onDeleteCalls;
        // The object must still be whole here.
        m_log.valueSeenInOnDelete = m_value;
    }

private:
    DeletionLog& m_log;
    int m_value = 42;
};

TEST(RefCount, AdoptTakesOverObjectsStartingAtZeroOrOne)
{
    for (const int initialCount : {0, 1})
    {
        DeletionLog log;
        {
            // adopt ends at count 1 from either start: it takes the missing reference when the
            // object begins at 0 and takes over the existing one when it begins at 1.
            const boost::intrusive_ptr<CTracked> held = travik::adopt(new CTracked(log, initialCount));
            EXPECT_EQ(held->getReferenceCount(), 1) << initialCount;
            boost::intrusive_ptr<CTracked> second = held;
            EXPECT_EQ(held->getReferenceCount(), 2) << initialCount;
        }
        EXPECT_EQ(log.destructorCalls, 1) << initialCount;
    }
    EXPECT_EQ(travik::adopt(static_cast<CTracked*>(nullptr)), nullptr);
}

TEST(RefCount, GrabDropDeletesOnLastDropOnly)
{
    DeletionLog log;
    auto* object = new CTracked(log);
    EXPECT_EQ(object->getReferenceCount(), 1);
    object->grab();
    EXPECT_EQ(object->getReferenceCount(), 2);
    EXPECT_FALSE(object->drop());
    EXPECT_EQ(object->getReferenceCount(), 1);
    EXPECT_EQ(log.onDeleteCalls, 0);
    EXPECT_TRUE(object->drop());
    EXPECT_EQ(log.onDeleteCalls, 1);
    EXPECT_EQ(log.destructorCalls, 1);
    EXPECT_EQ(log.valueSeenInOnDelete, 42);
}

TEST(RefCount, IntrusivePtrKeepsCreatorsReference)
{
    DeletionLog log;
    auto* object = new CTracked(log);
    {
        boost::intrusive_ptr<CTracked> holder(object);
        // The raw pointer's reference and the holder's make two, so leaving the scope brings the
        // count back to 1 and the object lives on.
        EXPECT_EQ(object->getReferenceCount(), 2);
    }
    EXPECT_EQ(log.destructorCalls, 0);
    {
        boost::intrusive_ptr<const CTracked> holder(object);
        // Gives up the creator's reference while the holder still has its own, 2 to 1. The
        // deletion then happens through a pointer to const, at the end of the scope.
        object->drop();
        EXPECT_EQ(log.destructorCalls, 0);
    }
    EXPECT_EQ(log.onDeleteCalls, 1);
    EXPECT_EQ(log.destructorCalls, 1);
}

TEST(RefCount, ObjectStartingAtZeroBelongsToItsFirstPointer)
{
    DeletionLog log;
    {
        boost::intrusive_ptr<CTracked> holder(new CTracked(log, 0));
        EXPECT_EQ(holder->getReferenceCount(), 1);
        boost::intrusive_ptr<CTracked> copy = holder;
        EXPECT_EQ(holder->getReferenceCount(), 2);
    }
    EXPECT_EQ(log.onDeleteCalls, 1);
    EXPECT_EQ(log.destructorCalls, 1);
}

TEST(RefCount, CountIsSafeToShareBetweenThreads)
{
    DeletionLog log;
    auto* object = new CTracked(log);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [object]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // Each pass adds two references and removes two. The creator's own reference
                    // stays throughout, so no interleaving can reach zero and delete the object
                    // early.
                    boost::intrusive_ptr<CTracked> holder(object);
                    object->grab();
                    object->drop();
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(object->getReferenceCount(), 1);
    EXPECT_EQ(log.destructorCalls, 0);
    EXPECT_TRUE(object->drop());
    EXPECT_EQ(log.destructorCalls, 1);
}

// A record with a table behind it in the same block.
struct SBlock : travik::ISharedMemoryBlockHeader<SBlock>
{
    explicit SBlock(int* destroyed, int count) : destroyed(destroyed), count(count) {}
    ~SBlock() { ++*destroyed; }

    static SBlock* create(int* destroyed, int count)
    {
        // Record and table share one allocation, with the table directly after the record. The
        // count starts at 0, so the first intrusive_ptr becomes the owner.
        void* memory = allocateBlock(sizeof(SBlock) + sizeof(int) * count);
        auto* block = new (memory) SBlock(destroyed, count);
        for (int i = 0; i < count; ++i)
        {
            block->values()[i] = i;
        }
        return block;
    }
    // One whole SBlock past this is the first byte after the record, where the table begins.
    int* values() { return reinterpret_cast<int*>(this + 1); }

    int* destroyed;
    int count;
};

TEST(RefCount, SharedBlockIsDestroyedOnceAndFreedWhole)
{
    // Lives outside the block because the destructor increments it and the test reads it once the
    // block is gone.
    int destroyed = 0;
    SBlock* raw = SBlock::create(&destroyed, 16);
    EXPECT_EQ(raw->getReferenceCount(), 0);
    {
        boost::intrusive_ptr<SBlock> first(raw);
        boost::intrusive_ptr<SBlock> second = first;
        EXPECT_EQ(raw->getReferenceCount(), 2);
        first.reset();
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(second->values()[15], 15);
    }
    // AddressSanitizer reports the block if it was not freed.
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCount, IdentityMatrixIsFlaggedIdentity)
{
    static_assert(travik::core::IdentityMatrix.getIdentityFlag());
    EXPECT_TRUE(travik::core::IdentityMatrix.isIdentity());
    for (int i = 0; i < 16; ++i)
    {
        // In a 4 by 4 matrix stored flat, the diagonal sits at 0, 5, 10 and 15, the indices
        // divisible by 5.
        EXPECT_EQ(travik::core::IdentityMatrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
}

} // namespace
