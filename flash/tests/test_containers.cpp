/*
 * Checks the growable array, the chained hash table with its key functors, and the
 * reference-counted pointers. Many tests look at the inner layout as well as the results:
 * capacities, entry positions, chain links and counts of live objects, so a change of growth rule
 * or probing order shows up here. The hash tests pick keys whose home entry, the hash modulo the
 * table size, is known in advance. The static counters are shared between tests, so a test that
 * reads one sets it to 0 first. A random run against std::unordered_map covers mixtures that the
 * worked cases don't.
 */
#include "flash/base/container.h"
#include "flash/base/smart_ptr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using flint::array;
using flint::hash;

namespace
{

// The key is its own hash, so tests choose home entries and collisions.
struct identity_hash
{
    // In a table of 8, keys 0, 8 and 16 all have home 0, and key 14 has home 6.
    int operator()(const int& key) const { return key; }
};

// Few distinct hashes: long chains, displacement and tombstones.
struct crowded_hash
{
    // Keys from 0 up get just ten different hashes, such as 0, 1, 8 and 33. In a table of 8 those
    // fall on homes 0 and 1 alone.
    int operator()(const int& key) const { return (key % 5) * 8 + (key % 2); }
};

using int_table = hash<int, int, identity_hash>;

// Every constructor adds one and the destructor takes one away, while assignment changes nothing
// because no object begins or ends. The declared copy constructor suppresses an implicit move, so
// moves are counted as copies. A count above the expected one means an element was not destroyed;
// below it, one was destroyed twice.
struct counted
{
    static int s_live;
    int m_value = 0;
    counted() { ++s_live; }
    counted(int value) : m_value(value) { ++s_live; }
    counted(const counted& other) : m_value(other.m_value) { ++s_live; }
    counted& operator=(const counted& other) = default;
    ~counted() { --s_live; }
};
int counted::s_live = 0;

} // namespace

TEST(Array, PushBackGrowsByHalfAgain)
{
    array<int> a;
    std::vector<int> capacities;
    for (int k = 0; k < 11; ++k)
    {
        a.push_back(k);
        capacities.push_back(a.capacity());
    }
    // A push into a full array that makes the size n sets the capacity to n + n / 2 in whole
    // numbers: 1 gives 1, 2 gives 3, 4 gives 6, 7 gives 10 and 11 gives 16.
    EXPECT_EQ(capacities, (std::vector<int>{1, 3, 3, 6, 6, 6, 10, 10, 10, 10, 16}));
    a.remove(0);
    // Indices have already shifted: the array is now 1 to 10, so index 4 holds 5, and 6 moves into
    // its place.
    a.remove(4);
    ASSERT_EQ(a.size(), 9);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[4], 6);
    EXPECT_EQ(a[8], 10);
    a.resize(0);
    EXPECT_EQ(a.capacity(), 16) << "resizing to 0 keeps the buffer";
    a.release_buffer();
    EXPECT_EQ(a.capacity(), 0);
}

TEST(Array, ElementsAreConstructedAndDestroyedExactlyOnce)
{
    counted::s_live = 0;
    {
        array<counted> a;
        a.resize(5);
        EXPECT_EQ(counted::s_live, 5);
        // resize() grows by the same rule: 5 + 5 / 2 = 7.
        EXPECT_EQ(a.capacity(), 7);
        a.push_back(counted(7));
        a.push_back(counted(8));
        // The array is full at 7, so this push moves to a buffer of 8 + 4 = 12. The argument
        // refers into the old buffer, so its value must be taken before that buffer goes.
        a.push_back(a[6]); // an element of its own, while the buffer moves
        EXPECT_EQ(a.capacity(), 12);
        EXPECT_EQ(a[7].m_value, 8);
        a.resize(2);
        EXPECT_EQ(counted::s_live, 2);
        a.remove(0);
        a.remove(0);
        EXPECT_EQ(counted::s_live, 0);

        array<counted> b;
        b.resize(3);
        a = b;
        EXPECT_EQ(a.size(), 3);
        // Three elements in b and three copies in a; the copies are objects of their own.
        EXPECT_EQ(counted::s_live, 6);
    }
    EXPECT_EQ(counted::s_live, 0);
}

TEST(Array, ExternalBufferIsNeverReallocatedOrFreed)
{
    int storage[4] = {};
    {
        array<int> a(storage, 4);
        // An array over a caller's buffer can't move elsewhere, so reserve() has no effect on it.
        a.reserve(100);
        EXPECT_EQ(a.capacity(), 4);
        for (int k = 0; k < 6; ++k)
            a.push_back(k + 1);
        EXPECT_EQ(a.size(), 4) << "pushes beyond the buffer are dropped";
        a.resize(10);
        EXPECT_EQ(a.size(), 4);
        EXPECT_EQ(a.data(), storage);
    }
    // Read after the array is gone: the elements were written straight into the caller's storage,
    // which the destructor leaves alone.
    EXPECT_EQ(storage[3], 4);
}

TEST(Hash, FunctorsGiveTheirWorkedValues)
{
    // 5381 * 65599^4 mod 2^32 (four zero bytes), by python.
    EXPECT_EQ(static_cast<unsigned>(flint::fixed_size_hash<int>()(0)), 0xB768F005u);
    EXPECT_EQ(static_cast<unsigned>(flint::string_hash_functor<flint::rt_string>()("abc")), 0x0B874B05u);
    // Equal to the low 24 bits of the case-sensitive hash of "abc" above, so letters are folded to
    // lower case before hashing.
    EXPECT_EQ(flint::stringi_hash_functor<flint::rt_stringi>()("ABC") & 0xFFFFFF, 0x874B05);
    const flint::rt_string text("Name");
    // The functor hashes the string pointed to, not the address, so two pointers to equal strings
    // hash alike.
    EXPECT_EQ(flint::string_pointer_hash_functor<flint::stringi_pointer>()(flint::stringi_pointer{&text}),
              text.get_hashi());
}

TEST(Hash, GrowsFromEightEntriesAndDoublesWhenMoreThanTwoThirdsFull)
{
    int_table t;
    EXPECT_EQ(t.entry_total(), 0);
    std::vector<int> totals;
    for (int k = 0; k < 12; ++k)
    {
        t.add(k, k * 10);
        totals.push_back(t.entry_total());
    }
    // The 7th insertion finds 6 live entries (18 > 16) and doubles first; the
    // 12th finds 11 (33 > 32).
    EXPECT_EQ(totals, (std::vector<int>{8, 8, 8, 8, 8, 8, 16, 16, 16, 16, 16, 32}));

    // The argument is a number of entries and is rounded up to a power of two, here 8.
    t.set_raw_capacity(5);
    // 8 entries are too few for 12 keys: re-adding grows the new table again,
    // at the 7th key to 16 and at the 12th to 32.
    EXPECT_EQ(t.entry_total(), 32);
    EXPECT_EQ(t.size(), 12);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(t.find_index(k) >= 0, true);

    int_table small;
    small.set_raw_capacity(1);
    // An explicit raw capacity can go down to 4 entries, though a table growing by itself starts
    // at 8.
    EXPECT_EQ(small.entry_total(), 4);
    // Unlike the raw call, this takes a number of keys and adds room for the fill limit before
    // rounding 7 up to 8.
    small.set_capacity(5); // 5 * 3 / 2 = 7
    EXPECT_EQ(small.entry_total(), 8);
    small.set_raw_capacity(0);
    EXPECT_EQ(small.entry_total(), 0);
}

TEST(Hash, RemovingAChainHeadLeavesATombstoneThatANewKeyReuses)
{
    int_table t;
    t.add(0, 100);
    t.add(8, 108); // same home: takes entry 0 as the new head, 0 moves to entry 1
    EXPECT_EQ(t.find_index(8), 0);
    EXPECT_EQ(t.find_index(0), 1);
    EXPECT_EQ(t.entry_at(0).next_in_chain, 1);

    // Key 0 sits in entry 1 and can be reached only through entry 0, its home. Emptying the head
    // would lose it, so the head keeps its link and is only marked as removed.
    t.remove(8);
    EXPECT_TRUE(t.entry_at(0).is_tombstone());
    EXPECT_EQ(t.entry_at(0).next_in_chain, 1);
    EXPECT_EQ(t.find_index(0), 1) << "the chain still leads through the tombstone";
    EXPECT_EQ(t.size(), 1);
    int seen = 0;
    // Iteration has to step over the tombstone in entry 0.
    for (auto it = t.begin(); it != t.end(); ++it)
    {
        EXPECT_EQ(it->first, 0);
        ++seen;
    }
    EXPECT_EQ(seen, 1);

    // Home 0 is a tombstone, so key 16 goes straight into it and takes over its link to entry 1.
    t.add(16, 116);
    EXPECT_EQ(t.find_index(16), 0);
    EXPECT_EQ(t.entry_at(0).next_in_chain, 1);
    EXPECT_EQ(t.find_index(0), 1);
}

TEST(Hash, DisplacedEntriesMoveAndTheirRemovalRelinksThePredecessor)
{
    int_table t;
    t.add(0, 100);
    t.add(8, 108); // entry 0: 8, entry 1: 0 (displaced from home 0)
    t.add(1, 101); // home 1 is taken by a displaced entry: it moves to entry 2
    EXPECT_EQ(t.find_index(1), 1);
    EXPECT_EQ(t.find_index(0), 2);
    // Moving key 0 from entry 1 to entry 2 also had to correct the link in its predecessor, which
    // pointed to 1.
    EXPECT_EQ(t.entry_at(0).next_in_chain, 2);
    EXPECT_EQ(t.entry_at(1).next_in_chain, -1);

    // Key 0 is the tail of its chain and not at its home, so its entry can become truly empty once
    // the predecessor's link is cut.
    t.remove(0);
    EXPECT_TRUE(t.entry_at(2).is_empty());
    EXPECT_EQ(t.entry_at(0).next_in_chain, -1);
    EXPECT_EQ(t.find_index(8), 0);
    EXPECT_EQ(t.find_index(1), 1);
    EXPECT_EQ(t.find_index(0), -1);

    // A lookup whose home holds another chain's member stops at once.
    EXPECT_EQ(t.find_index(9), -1);
}

TEST(Hash, KeyHashingToMinusOneIsStoredUnderAnotherValue)
{
    struct minus_one_hash
    {
        int operator()(const int& key) const { return key == 42 ? -1 : key; }
    };
    hash<int, int, minus_one_hash> t;
    t.add(42, 1);
    // The stored hash of 42 ends in binary 111, so both keys have home 7 in a table of 8. Removing
    // 7 below therefore also checks that 42 is still found.
    t.add(7, 2);
    const int index = t.find_index(42);
    ASSERT_GE(index, 0);
    // This is -1 with bit 15 cleared. Lookups must make the same change to the functor's result,
    // or the key would not be found.
    EXPECT_EQ(static_cast<unsigned>(t.entry_at(index).hash_value), 0xFFFF7FFFu);
    t.remove(7);
    EXPECT_TRUE(t.get(42, nullptr));
}

// Five live entries and three tombstones leave no empty entry in a table of 8:
// the next insertion whose home is taken must still find room.
TEST(Hash, InsertionIntoATableOfLiveEntriesAndTombstonesEnds)
{
    int_table t;
    // For home 0: key 0 goes in, key 8 pushes it to entry 1, and removing 8 leaves a tombstone in
    // entry 0. Homes 2 and 4 fill entries 2 to 5 in the same way.
    for (int home : {0, 2, 4})
    {
        t.add(home, home);
        t.add(home + 8, home + 8);
        t.remove(home + 8); // tombstone at the home, the key displaced after it
    }
    t.add(6, 6);
    t.add(7, 7);
    ASSERT_EQ(t.entry_total(), 8);
    for (int k = 0; k < 8; ++k)
        ASSERT_FALSE(t.entry_at(k).is_empty());

    // Home 6 is taken and 5 live entries don't pass the fill limit (15 is not above 16), yet no
    // empty entry exists to displace anything to. The table must double all the same.
    t.add(14, 14);
    EXPECT_EQ(t.entry_total(), 16);
    for (int key : {0, 2, 4, 6, 7, 14})
    {
        int value = -1;
        EXPECT_TRUE(t.get(key, &value)) << key;
        EXPECT_EQ(value, key);
    }
    EXPECT_EQ(t.size(), 6);
}

TEST(Hash, RandomOperationsAgreeWithUnorderedMap)
{
    for (int seed : {1, 2, 3})
    {
        // Fixed seeds give the same sequence on each run, so a failure can be repeated.
        std::mt19937 random(seed);
        hash<int, int, crowded_hash> crowded;
        hash<int, int> plain;
        std::unordered_map<int, int> reference;
        for (int step = 0; step < 20000; ++step)
        {
            const int key = static_cast<int>(random() % 300);
            // Half of the steps write, three in ten remove and two in ten look up. With 300 keys,
            // writes often hit a present key and removals an absent one.
            const int action = static_cast<int>(random() % 10);
            if (action < 5)
            {
                crowded.set(key, step);
                plain[key] = step;
                reference[key] = step;
            }
            else if (action < 8)
            {
                crowded.remove(key);
                plain.remove(key);
                reference.erase(key);
            }
            else
            {
                int a = -1;
                int b = -1;
                const bool present = reference.count(key) != 0;
                ASSERT_EQ(crowded.get(key, &a), present);
                ASSERT_EQ(plain.get(key, &b), present);
                if (present)
                {
                    ASSERT_EQ(a, reference[key]);
                    ASSERT_EQ(b, reference[key]);
                }
            }
            ASSERT_EQ(crowded.size(), static_cast<int>(reference.size()));
        }
        // Iteration order is up to the table, so the pairs are collected in a map before
        // comparing.
        std::unordered_map<int, int> iterated;
        for (auto it = crowded.begin(); it != crowded.end(); ++it)
            iterated[it->first] = it->second;
        EXPECT_EQ(iterated, reference);
    }
}

TEST(Hash, StringKeysCompareByTheirKind)
{
    flint::stringi_hash<int> members;
    members.set("onEnterFrame", 1);
    members.set("_X", 2);
    EXPECT_TRUE(members.get("ONENTERFRAME", nullptr));
    // The key matches "_X", so its value is replaced and the size stays at 2.
    members.set("_x", 3);
    EXPECT_EQ(members.size(), 2);
    EXPECT_EQ(members["_X"], 3);

    flint::string_hash<flint::rt_string> labels;
    labels.set("Frame", "a");
    EXPECT_FALSE(labels.get("frame", nullptr));
    // Indexing with a missing key inserts it; "frame" and "Frame" are different keys in this
    // table.
    labels["frame"] = "b";
    EXPECT_EQ(labels.size(), 2);
    EXPECT_STREQ(labels.find("Frame")->second.c_str(), "a");
    EXPECT_EQ(labels.find("missing"), labels.end());
    labels.clear();
    EXPECT_EQ(labels.size(), 0);
}

namespace
{

struct tracked : flint::ref_counted
{
    static int s_destroyed;
    ~tracked() override { ++s_destroyed; }
};
int tracked::s_destroyed = 0;

} // namespace

TEST(RefCounted, LastStrongDropDestroysAndWeakPointersReadNull)
{
    tracked::s_destroyed = 0;
    flint::weak_ptr<tracked> weak;
    flint::weak_ptr<tracked> second;
    {
        flint::smart_ptr<tracked> strong(new tracked);
        EXPECT_EQ(strong->get_ref_count(), 1);
        weak = strong.get_ptr();
        second = weak;
        flint::smart_ptr<tracked> other = strong;
        EXPECT_EQ(strong->get_ref_count(), 2);
        EXPECT_EQ(weak.get_ptr(), strong.get_ptr());
    }
    // Both strong pointers have gone out of scope, and the object was destroyed exactly once. The
    // weak pointers outlive it and must read null rather than a stale address.
    EXPECT_EQ(tracked::s_destroyed, 1);
    EXPECT_EQ(weak.get_ptr(), nullptr);
    EXPECT_EQ(second.get_ptr(), nullptr);

    flint::smart_ptr<tracked> fresh(new tracked);
    weak = fresh.get_ptr();
    EXPECT_EQ(weak.get_ptr(), fresh.get_ptr()) << "assigned again to a live object";
}

TEST(RefCounted, DetachedProxyMakesOldWeakPointersNullWhileTheObjectLives)
{
    flint::smart_ptr<tracked> object(new tracked);
    flint::weak_ptr<tracked> before(object.get_ptr());
    // Weak pointers find the object through a shared proxy. Detaching cuts off the existing ones
    // for good, while one made afterwards gets a fresh proxy.
    object->detach_weak_proxy();
    EXPECT_EQ(before.get_ptr(), nullptr);
    flint::weak_ptr<tracked> after(object.get_ptr());
    EXPECT_EQ(after.get_ptr(), object.get_ptr());

    // A smart pointer assigned to what its old object owns keeps it alive.
    flint::smart_ptr<tracked> a(new tracked);
    flint::smart_ptr<tracked> b = a;
    a = b.get_ptr();
    // One reference for a and one for b: assigning the object a already holds must neither lose
    // nor add one.
    EXPECT_EQ(a->get_ref_count(), 2);
}
