/*
 * Drives the iPod script natives through a script environment and checks the pages, the items and
 * the info object they give back. Each test gets a fresh player and sound engine. The natives
 * share one browsing cursor, m_browseIndex in the sound manager, so the calls within a test depend
 * on their order, and the tests set the cursor directly to reach an edge.
 */
#include "game/sound/MusicLibraryNatives.h"
#include "game/sound/SoundManager.h"
#include "game/sound/tests/SoundTestSupport.h"

#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

namespace
{

using flint::as_value;

// The natives called as a movie calls them, on a player of their own, with
// the sound manager holding the browsing state.
class MusicLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        soundtest::startEngine();
        flint::standard_method_map_init();
        owner = new flint::player();
        SoundManager::GetInstance();
    }
    // The engine goes last because SetUp started it first, and the player reference is dropped
    // before the script library's method and property maps are cleared.
    void TearDown() override
    {
        SoundManager::ManageInstance(true);
        owner = nullptr;
        flint::clear_standard_method_map();
        flint::clear_standard_property_map();
        soundtest::endEngine();
    }

    as_value call(void (*native)(const flint::fn_call&), std::vector<as_value> args = {})
    {
        flint::as_environment env(owner.get_ptr());
        // Pushed last to first, so the first argument ends on top of the stack, at the index
        // handed to the native. Testing before the decrement ends the unsigned countdown at 0,
        // also with no arguments.
        for (auto k = args.size(); k-- > 0;)
        {
            env.push(args[k]);
        }
        as_value result;
        native(flint::fn_call(&result, nullptr, &env, static_cast<int>(args.size()), env.get_top_index()));
        return result;
    }

    // The names of a page's items, and their types.
    static std::string names(const as_value& page)
    {
        // A result that is no array gives "none", which stays distinct from the empty string of an
        // empty page.
        auto* array = dynamic_cast<flint::as_array*>(page.to_object());
        if (array == nullptr)
        {
            return "none";
        }
        std::string out;
        for (int k = 0; k < array->size(); ++k)
        {
            flint::as_object* item = array->element(k).to_object();
            as_value name;
            as_value type;
            item->get_member("name", &name);
            item->get_member("type", &type);
            // Each item reads name/type, so "Song 01/0" is a song and "Artist 01/1" an artist.
            out += (out.empty() ? "" : ",") + std::string(name.to_string()) + "/" +
                   std::to_string(static_cast<int>(type.to_number()));
        }
        return out;
    }

    // Dereferenced unchecked, so use it only between SetUp and TearDown.
    static SoundManager& sound() { return *SoundManager::Peek(); }

    flint::smart_ptr<flint::player> owner;
};

TEST_F(MusicLibraryTest, PagesThroughTheCollections)
{
    using namespace MusicLibrary;
    // No collection chosen yet: nothing.
    EXPECT_TRUE(call(NativeIPodGetPage, {as_value(2), as_value(8)}).is_undefined());
    EXPECT_TRUE(call(NativeIPodGetNext).is_undefined());

    call(NativeIPodSelectCollectionType, {as_value(0)});
    EXPECT_EQ(names(call(NativeIPodGetPage, {as_value(2), as_value(8)})),
              "Song 01/0,Song 02/0,Song 03/0,Song 04/0,Song 05/0,Song 06/0,Song 07/0,Song 08/0");
    EXPECT_EQ(sound().m_browseIndex, 8);
    // The cursor stands at 8 here, and mode 0 starts one item before it: index 7 is Song 08.
    EXPECT_EQ(names(call(NativeIPodGetPage, {as_value(0), as_value(8)})),
              "Song 08/0,Song 09/0,Song 10/0,Song 11/0,Song 12/0,Song 13/0,Song 14/0,Song 15/0");
    // Mode 3 gives the last eight of the 30 songs, wherever the cursor was.
    EXPECT_EQ(names(call(NativeIPodGetPage, {as_value(3), as_value(8)})),
              "Song 23/0,Song 24/0,Song 25/0,Song 26/0,Song 27/0,Song 28/0,Song 29/0,Song 30/0");
    // Step 2 back from 5: item 3, and the cursor moves back by one.
    sound().m_browseIndex = 5;
    const as_value previous = call(NativeIPodGetPrevious, {as_value(2)});
    as_value index;
    previous.to_object()->get_member("index", &index);
    EXPECT_EQ(index.to_number(), 3);
    EXPECT_EQ(sound().m_browseIndex, 4);
    // Index 29 is the last of 30 songs: one more step succeeds, the next is undefined.
    sound().m_browseIndex = 29;
    EXPECT_FALSE(call(NativeIPodGetNext).is_undefined());
    EXPECT_TRUE(call(NativeIPodGetNext).is_undefined()) << "past the last song";

    // Three artists in a page of 8: all three.
    call(NativeIPodSelectCollectionType, {as_value(1)});
    EXPECT_EQ(names(call(NativeIPodGetPage, {as_value(2), as_value(8)})), "Artist 01/1,Artist 02/1,Artist 03/1");
    // A selected artist lists songs.
    call(NativeIPodSelectItem, {as_value(1)});
    // Mode 2 reads from the cursor, so it is put back to 0 to make the page begin at Song 01.
    sound().m_browseIndex = 0;
    EXPECT_EQ(names(call(NativeIPodGetPage, {as_value(2), as_value(2)})), "Song 01/0,Song 02/0");
}

TEST_F(MusicLibraryTest, InfoAndPlayStop)
{
    using namespace MusicLibrary;
    EXPECT_EQ(call(NativeIPodPlayStopClicked).to_number(), 1);
    call(NativeIPodSelectCollectionType, {as_value(2)});
    // Held here because the native fills this object in place and the members are read from it
    // afterwards.
    flint::smart_ptr<flint::as_object> info(new flint::as_object(owner.get_ptr()));
    call(NativeIPodGetInfo, {as_value(info.get_ptr())});
    const auto member = [&](const char* name) {
        as_value value;
        info->get_member(name, &value);
        return value;
    };
    EXPECT_EQ(member("collection_type").to_number(), 2);
    EXPECT_EQ(member("current_collection_count").to_number(), 2);
    EXPECT_EQ(member("selected_index").to_number(), -1);
    EXPECT_EQ(member("player_state").to_number(), 0);
    EXPECT_STREQ(member("current_song_title").to_string(), "Now Playing Title");
    EXPECT_EQ(member("current_song_duration").to_number(), 10);
    // Not an object: nothing happens.
    call(NativeIPodGetInfo, {as_value(3)});
    // Indices count from 0 and names from 1: the three artists end at index 2, so 3 gives an empty
    // name, while album 3 is "Album 04".
    EXPECT_STREQ(iPod_GetArtistName(3), "");
    EXPECT_STREQ(iPod_GetAlbumName(3), "Album 04");
}

} // namespace
