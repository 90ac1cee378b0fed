/*
 * Pins down how a collection that maps names to small integer ids hands out, reuses and gives back
 * its slots, and how createUniqueName derives a free name. The collection tests fill a table,
 * change it through insert, remove or rename, and read ids, values and properties back. Whether an
 * unforced removal goes through depends on the reference count of the value, or on a traits type
 * for records held by value. The name tests pass a set of taken names to the generator and compare
 * what it returns.
 */
#include "engine/core/IReferenceCounted.h"
#include "engine/core/SIDedCollection.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

using travik::core::detail::createUniqueName;
using travik::core::detail::SIDedCollection;

// The count starts at 0, so the first intrusive_ptr that takes the object becomes its sole owner.
struct Resource : travik::IReferenceCounted
{
    explicit Resource(int tag) : IReferenceCounted(0), tag(tag) {}
    int tag;
};

using ResourcePtr = boost::intrusive_ptr<Resource>;
using Collection = SIDedCollection<ResourcePtr>;

// The id that stands for no entry: returned for a failed lookup, a refused insert and the highest
// id of a new collection.
constexpr unsigned short None = 0xFFFF;

// Registers one resource per name; the collection holds the only reference.
void fill(Collection& collection, const std::vector<const char*>& names)
{
    for (const char* name : names)
    {
        // The tag is the number of entries before the insert. In a collection filled from empty
        // without removals it therefore equals the id, which lets a test tell from the tag which
        // value sits in a slot.
        collection.insert(name, ResourcePtr(new Resource(static_cast<int>(collection.size()))));
    }
}

TEST(IdCollection, IdsStartAtZeroAndFreedIdsAreReusedLowestFirst)
{
    Collection collection;
    EXPECT_EQ(collection.getMaxID(), None);
    EXPECT_EQ(collection.insert("a", ResourcePtr(new Resource(0))), 0);
    EXPECT_EQ(collection.getMaxID(), 0);
    fill(collection, {"b", "c", "d", "e", "f"});
    EXPECT_EQ(collection.getNextId(), 6);

    // Id 3 is freed before id 1, yet 1 is handed out first, then 3. Only when both holes are
    // filled does the next id go back to 6, the end of the table.
    ASSERT_TRUE(collection.remove(3));
    ASSERT_TRUE(collection.remove(1));
    EXPECT_EQ(collection.getNextId(), 1);
    EXPECT_EQ(collection.insert("g", ResourcePtr(new Resource(7))), 1);
    EXPECT_EQ(collection.getNextId(), 3);
    EXPECT_EQ(collection.insert("h", ResourcePtr(new Resource(8))), 3);
    EXPECT_EQ(collection.getNextId(), 6);
    EXPECT_EQ(collection.size(), 6);
    EXPECT_EQ(collection.getId("h"), 3);
    EXPECT_EQ(collection.get(3)->tag, 8);
}

TEST(IdCollection, TableShrinksOnlyAtItsTail)
{
    Collection collection;
    fill(collection, {"a", "b", "c", "d"});
    ASSERT_TRUE(collection.remove(2));
    EXPECT_EQ(collection.getMaxID(), 3) << "a hole inside keeps the table";
    // Id 2 is already a hole, so removing 3 cuts both slots at once and the highest id drops from
    // 3 to 1.
    ASSERT_TRUE(collection.remove(3));
    EXPECT_EQ(collection.getMaxID(), 1) << "cut just after the highest id in use";
    EXPECT_EQ(collection.getNextId(), 2);

    // With no id left in use there is no highest one to cut after. The table keeps its two slots,
    // but the next insert starts again at 0.
    ASSERT_TRUE(collection.remove(0));
    ASSERT_TRUE(collection.remove(1));
    EXPECT_EQ(collection.getMaxID(), 1) << "an empty collection keeps its length";
    EXPECT_EQ(collection.getNextId(), 0);
    EXPECT_EQ(collection.size(), 0);
}

TEST(IdCollection, LookupsAndEmptyValues)
{
    Collection collection;
    // Names are compared with case, so a lookup that differs in one letter's case finds nothing. A
    // null name gives None, and an id past the table or in a free slot gives an empty pointer.
    fill(collection, {"Diffuse", "normal"});
    EXPECT_EQ(collection.getId("Diffuse"), 0);
    EXPECT_EQ(collection.getId("diffuse"), None);
    EXPECT_EQ(collection.getId("Normal"), None);
    EXPECT_EQ(collection.getId(nullptr), None);
    EXPECT_EQ(collection.get(200), nullptr);
    ASSERT_TRUE(collection.remove(0));
    EXPECT_EQ(collection.get(0), nullptr);
    EXPECT_FALSE(collection.remove(0)) << "a free slot";
    EXPECT_FALSE(collection.remove(9)) << "past the table";

    Collection empty;
    EXPECT_FALSE(empty.remove(0));
}

TEST(IdCollection, RemovalWithoutForceSparesSharedEntries)
{
    Collection collection;
    fill(collection, {"kept", "alone", "other"});
    // This second reference makes the entry shared, so remove, removeUnused and removeAll leave it
    // alone unless forced.
    const ResourcePtr holder = collection.get(collection.getId("kept"));

    EXPECT_FALSE(collection.remove(0));
    EXPECT_EQ(collection.getId("kept"), 0);
    EXPECT_EQ(collection.removeUnused(), 2);
    EXPECT_EQ(collection.size(), 1);
    EXPECT_EQ(collection.removeAll(), 0);

    // Force drops only the collection's own reference. The object lives on through holder, whose
    // count falls from 2 to 1.
    EXPECT_TRUE(collection.remove(0, true));
    EXPECT_EQ(collection.getId("kept"), None);
    EXPECT_EQ(holder->getReferenceCount(), 1);
    EXPECT_EQ(holder->tag, 0);
}

TEST(IdCollection, RemoveAllWithForceTakesEverything)
{
    Collection collection;
    fill(collection, {"c", "a", "b"});
    const ResourcePtr holder = collection.get(1);
    // The shared entry counts too: three removed with force, where an unforced sweep would have
    // spared the one held here.
    EXPECT_EQ(collection.removeAll(true), 3);
    EXPECT_EQ(collection.size(), 0);
    EXPECT_EQ(collection.idBegin(), collection.idEnd());
}

// Per-entry data stored beside the value. The collection reports a removal through onRemove, which
// notes the id in an outside list; with a null pointer the hook does nothing.
struct TrackedProperties
{
    int value = 5;
    std::vector<unsigned short>* removed = nullptr;

    void onRemove(const SIDedCollection<ResourcePtr, unsigned short, TrackedProperties>& collection,
                  unsigned short id) const
    {
        if (removed)
        {
            removed->push_back(id);
        }
    }
};

TEST(IdCollection, RenameKeepsIdAndValueAndResetsProperties)
{
    SIDedCollection<ResourcePtr, unsigned short, TrackedProperties> collection;
    collection.insert("first", ResourcePtr(new Resource(10)));
    collection.insert("second", ResourcePtr(new Resource(11)));
    collection.getProperties(1).value = 42;

    // A refused rename must leave the entry as it was, so the changed value 42 is still there
    // afterwards. An id past the table is refused as well.
    EXPECT_FALSE(collection.rename(1, "first")) << "taken by another entry";
    EXPECT_FALSE(collection.rename(1, "second")) << "its own name";
    EXPECT_EQ(collection.getProperties(1).value, 42);
    EXPECT_FALSE(collection.rename(7, "x"));

    // Eight bytes hold the seven letters and the terminator. Passing true hands the array to the
    // collection, which frees it, so it must come from new[] and must not be deleted here.
    char* managed = new char[8];
    std::strcpy(managed, "renamed");
    ASSERT_TRUE(collection.rename(1, managed, true));
    EXPECT_EQ(collection.getId("second"), None);
    EXPECT_EQ(collection.getId("renamed"), 1);
    EXPECT_EQ(collection.get(1)->tag, 11);
    // A successful rename gives the entry fresh properties: 42 falls back to the default 5, while
    // id 1 and tag 11 stay.
    EXPECT_EQ(collection.getProperties(1).value, 5);

    std::vector<std::string> order;
    for (auto it = collection.idBegin(); it != collection.idEnd(); ++it)
    {
        order.push_back(it->first.get());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "renamed"}));
}

TEST(IdCollection, ManagedNamesAreFreedAndOnRemoveRunsFirst)
{
    // Declared outside the inner scope so that the list outlives the collection whose entries
    // point to it.
    std::vector<unsigned short> removed;
    {
        SIDedCollection<ResourcePtr, unsigned short, TrackedProperties> collection;
        for (const char* text : {"m0", "m1", "m2"})
        {
            char* name = new char[3];
            std::strcpy(name, text);
            const unsigned short id = collection.insert(name, ResourcePtr(new Resource(0)), true);
            // Set after the insert because a new entry starts with default properties, in which
            // the pointer is null.
            collection.getProperties(id).removed = &removed;
        }
        EXPECT_TRUE(collection.remove(1));
        char* renamed = new char[3];
        std::strcpy(renamed, "r2");
        EXPECT_TRUE(collection.rename(2, renamed, true));
        EXPECT_TRUE(collection.remove(0));
        // The renamed entry and its name go with the collection (checked by
        // the leak sanitizer).
    }
    // Entry 1 and then entry 0 report themselves. Entry 2 is missing because its rename reset the
    // properties and with them the pointer to this list.
    EXPECT_EQ(removed, (std::vector<unsigned short>{1, 0}));
}

// A refused insert uses up no id and does not replace the value: the next id stays 1 and slot 0
// keeps tag 0 rather than 1.
TEST(IdCollection, DuplicateNameIsRefused)
{
    Collection collection;
    fill(collection, {"same"});
    EXPECT_EQ(collection.insert("same", ResourcePtr(new Resource(1))), None);
    EXPECT_EQ(collection.size(), 1);
    EXPECT_EQ(collection.getNextId(), 1);
    EXPECT_EQ(collection.get(0)->tag, 0);
}

// Records held by value whose use is counted by their properties, the way the
// global shader parameters are kept.
struct Definition
{
    const char* name = nullptr;
};

struct UseCount
{
    int uses = 1;
};

// Replaces the reference-count rules for plain records. A record with a null name marks a free
// slot, and an entry may go without force while its use count is exactly 1.
struct DefinitionTraits
{
    static bool isInUse(const Definition& definition) { return definition.name != nullptr; }
    static bool isLastReference(const Definition&, const UseCount& properties)
    {
        return properties.uses == 1;
    }
};

TEST(IdCollection, ValueRecordsWithTheirOwnTraits)
{
    SIDedCollection<Definition, unsigned short, UseCount, DefinitionTraits> collection;
    collection.insert("time", Definition{"time"});
    collection.insert("fog", Definition{"fog"});
    collection.getProperties(0).uses = 2;
    // The entry "time" has two uses and stays; "fog" still has the default single use and goes,
    // leaving an empty record in slot 1. Lowering the count to 1 then lets slot 0 be removed too.
    EXPECT_EQ(collection.removeUnused(), 1);
    EXPECT_EQ(collection.get(1).name, nullptr);
    EXPECT_STREQ(collection.get(0).name, "time");
    collection.getProperties(0).uses = 1;
    EXPECT_TRUE(collection.remove(0));
}

// Taken names: the base alone or followed by one of the given letter runs.
struct TakenNames
{
    bool operator()(const char* name) const { return names.count(name) != 0; }
    std::set<std::string> names;
};

// The base itself is taken in each set built here, so the generator has to append letters.
TakenNames takenUpTo(const std::string& base, const std::vector<std::string>& runs)
{
    TakenNames taken;
    taken.names.insert(base);
    for (const std::string& run : runs)
    {
        taken.names.insert(base + run);
    }
    return taken;
}

std::vector<std::string> letterRuns(const std::string& prefix)
{
    std::vector<std::string> runs;
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        runs.push_back(prefix + c);
    }
    return runs;
}

// Turns the result into a string that can be compared. The returned buffer belongs to the caller
// and goes back through releaseProcessBuffer once copied; a null result becomes a marker text.
std::string takeUniqueName(const char* base, unsigned maxLength, const TakenNames& taken)
{
    char* name = createUniqueName(base, maxLength, taken);
    if (!name)
    {
        return "<null>";
    }
    std::string result(name);
    travik::core::releaseProcessBuffer(name);
    return result;
}

// When the last letter is used up at Z, it returns to A, the letter before it steps up, and
// another A is appended. So Z is followed by AA, AZ by BAA and not BA, and BAZ by BBAA.
TEST(UniqueName, FollowsTheLetterSequence)
{
    std::vector<std::string> upToAZ = letterRuns("");
    for (const std::string& run : letterRuns("A"))
    {
        upToAZ.push_back(run);
    }
    EXPECT_EQ(takeUniqueName("tex", 12, TakenNames{}), "tex");
    EXPECT_EQ(takeUniqueName("tex", 12, takenUpTo("tex", {})), "texA");
    EXPECT_EQ(takeUniqueName("tex", 12, takenUpTo("tex", letterRuns(""))), "texAA");
    EXPECT_EQ(takeUniqueName("tex", 12, takenUpTo("tex", upToAZ)), "texBAA");

    std::vector<std::string> upToBAZ = upToAZ;
    for (const std::string& run : letterRuns("BA"))
    {
        upToBAZ.push_back(run);
    }
    EXPECT_EQ(takeUniqueName("tex", 12, takenUpTo("tex", upToBAZ)), "texBBAA");
}

// The limit counts characters without the terminator, so "tex" fits in 3. Once A to Z are taken
// the next candidate has five characters, too long for 4. A base that is too long is refused, not
// shortened.
TEST(UniqueName, NullWhenNoNameFits)
{
    EXPECT_EQ(takeUniqueName("tex", 4, takenUpTo("tex", letterRuns(""))), "<null>");
    EXPECT_EQ(takeUniqueName("tex", 3, takenUpTo("tex", {})), "<null>");
    EXPECT_EQ(takeUniqueName("texture", 3, TakenNames{}), "<null>");
    EXPECT_EQ(takeUniqueName("tex", 3, TakenNames{}), "tex");
}

} // namespace
