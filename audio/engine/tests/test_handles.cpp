// Handles, reference counts, containers and cache slots.
#include "audio/engine/DataObj.h"
#include "audio/engine/MeltoEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace melto
{
namespace
{

// Tests how handles count references, find their objects again and behave once an object or the
// engine is gone. load() adds a bare data object, which waits in a pending container until
// UpdateSources moves it to the main one and destroys objects that are no longer needed. A handle
// carries an id, a cached pointer, and a stamp with a slot number that tells whether the pointer
// may still be used; otherwise the id is looked up. No threads run, so the tests decide when a
// pass happens. The last test uses the container without an engine.
class Handles : public testing::Test
{
protected:
    void SetUp() override
    {
        MeltoEngine::SetStartThreads(false);
        engine = MeltoEngineInternal::GetMeltoEngineInternal();
    }
    void TearDown() override
    {
        // The engine's destructor also clears this static pointer, so the next SetUp creates a new
        // engine.
        MeltoDelete(MeltoEngineInternal::s_meltoEngineInternal);
        MeltoEngine::SetStartThreads(true);
    }

    DataHandle load()
    {
        auto* data = MeltoNew<DataObj>(engine->GetFreeDataObjectId(), 0, DATA_READY);
        return engine->AddDataObject(data);
    }

    static int count(DataHandle& handle)
    {
        return static_cast<DataObj*>(handle.GetObjectPointer())->GetReferenceCount();
    }

    MeltoEngineInternal* engine = nullptr;
};

TEST_F(Handles, CopyAssignAndDestroyAdjustTheCount)
{
    DataHandle a = load();
    EXPECT_GE(a.GetId(), 1);
    EXPECT_EQ(count(a), 1);
    {
        DataHandle b(a);
        EXPECT_EQ(count(a), 2);
        DataHandle c;
        c = b;
        EXPECT_EQ(count(a), 3);
        DataHandle& same = c;
        c = same;
        EXPECT_EQ(count(a), 3) << "self-assignment changes nothing";
        DataHandle other = load();
        // Moves one reference from the first object to the other: the first drops from 3 to 2, the
        // other rises from 1 to 2.
        c = other;
        EXPECT_EQ(count(a), 2);
        EXPECT_EQ(count(other), 2);
    }
    // The block's end destroyed both copies, leaving the original handle's single reference.
    EXPECT_EQ(count(a), 1);
    EXPECT_TRUE(a == DataHandle(a));
}

TEST_F(Handles, PendingObjectsResolveBeforeAnyPass)
{
    DataHandle a = load();
    EXPECT_TRUE(engine->IsValid(a));
    EXPECT_EQ(engine->m_dataPending.Size(), 1u);
    engine->UpdateSources();
    EXPECT_EQ(engine->m_dataMain.Size(), 1u);
    EXPECT_TRUE(engine->IsValid(a));
}

TEST_F(Handles, IdOnlyHandlesLookTheirIdUp)
{
    DataHandle a = load();
    // Built without a pointer, so taking its reference already depends on the id. Resolving it
    // later does not fill the pointer in either.
    DataHandle byId(a.GetId(), &MeltoEngineInternal::s_meltoEngineInternal, nullptr, 0, 0);
    EXPECT_EQ(count(a), 2);
    EXPECT_TRUE(engine->IsValid(byId));
    EXPECT_EQ(byId.GetObjectPointer(), nullptr);
}

TEST_F(Handles, SeventeenObjectsWrapTheCacheSlots)
{
    std::vector<DataHandle> handles;
    // There are 16 slots, so objects 0 and 16 both land in slot 0.
    for (int i = 0; i < 17; ++i)
        handles.push_back(load());
    unsigned stamp = 0;
    unsigned first = 99;
    unsigned last = 99;
    handles[0].GetTimeStamp(stamp, first);
    handles[16].GetTimeStamp(stamp, last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
    engine->UpdateSources();

    // Dropping the first object's last handle lets the next pass destroy it; the
    // seventeenth shares its slot, loses its cached pointer and looks its id up.
    DataHandle copyOfFirst(handles[0]);
    // Both handles to the first object must be pointed elsewhere; the extra copy alone would keep
    // it alive through the pass.
    handles[0] = handles[1];
    copyOfFirst = handles[1];
    engine->UpdateSources();
    EXPECT_EQ(engine->m_dataMain.Size(), 16u);
    EXPECT_TRUE(engine->IsValid(handles[16]));
    unsigned slot = 99;
    handles[16].GetTimeStamp(stamp, slot);
    // Destroying the first object changed the stamp of slot 0, which made the seventeenth handle's
    // stamp stale. A successful lookup brings it up to date, so later calls can use the pointer
    // again.
    EXPECT_EQ(stamp, engine->m_cacheStamps[0].load()) << "the stamp was refreshed by the lookup";
}

TEST_F(Handles, AHandleToADeadObjectResolvesToNothing)
{
    DataHandle a = load();
    DataHandle keep(a);
    // Marks the object for death by hand although two handles still refer to it, so the pass
    // destroys it and leaves both handles dangling.
    static_cast<DataObj*>(a.GetObjectPointer())->m_needToDie = true;
    engine->QueueDataObject(static_cast<DataObj*>(a.GetObjectPointer()));
    engine->UpdateSources();
    EXPECT_FALSE(engine->IsValid(a));
    DataHandle copied(keep); // copying and destroying it touch nothing
    DataHandle assigned;
    assigned = keep;
}

TEST_F(Handles, HandlesOutliveTheirEngine)
{
    DataHandle a = load();
    DataHandle b(a);
    // Both handles are still alive here. Copying, assigning and destroying them afterwards must
    // not touch the freed engine or object.
    MeltoDelete(MeltoEngineInternal::s_meltoEngineInternal);
    EXPECT_EQ(MeltoEngineInternal::s_meltoEngineInternal, nullptr);
    {
        DataHandle copy(a);
        copy = b;
        EXPECT_FALSE(copy.EngineExists());
    }

    // A new engine never takes an old handle's id or stamp for one of its own objects.
    engine = MeltoEngineInternal::GetMeltoEngineInternal();
    // Ids go on across engines. Had they started over, the old handle's id could match this object
    // and the old handle would resolve to it.
    DataHandle fresh = load();
    EXPECT_NE(fresh.GetId(), a.GetId());
    EXPECT_FALSE(engine->IsValid(a));
    DataHandle copy(a); // resolves to nothing: no access to the freed object
    copy = fresh;
    EXPECT_EQ(count(fresh), 2);
}

TEST(HandlableContainerTest, KeepsIdsInOrderAndHandsOutFreshIds)
{
    HandlableContainer container;
    EXPECT_EQ(container.GetFreeHandleId(), 1);
    EXPECT_EQ(container.GetFreeHandleId(), 2);
    // Added out of order on purpose; iteration has to give 2, 5, 9.
    for (int64_t id : {5, 2, 9})
        container.Add(MeltoNew<DataObj>(id, 0, DATA_READY));
    std::vector<int64_t> order;
    for (const auto& entry : container)
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<int64_t>{2, 5, 9}));
    // Detaching takes the object out without destroying it, so the same pointer can go into
    // another container. A second attempt finds nothing and returns null.
    Handlable* detached = container.Detach(5);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(container.Find(5), nullptr);
    EXPECT_EQ(container.Detach(5), nullptr);
    HandlableContainer other;
    other.Add(detached);
    container.Merge(other);
    // Lets go of the merged entry before this container is destroyed, so that object 5 belongs to
    // the first container alone.
    other.Release();
    EXPECT_EQ(container.Find(5), detached);
    container.Erase(2);
    EXPECT_EQ(container.Size(), 2u);
}

} // namespace
} // namespace melto
