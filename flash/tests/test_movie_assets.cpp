// Exports, imports, symbol classes, file attributes, native images and
// button sounds as loaded from writer movies.
#include "movie_test_support.h"

#include "flash/loader/flint_button_def.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/script/flint_player.h"

namespace
{

using namespace flint_test;

using movie_assets = movie_test;

// Collects "name WxH" for each image the loader offers to the texture callback.
std::vector<std::string>& substituted()
{
    static std::vector<std::string> names;
    return names;
}

// Only its address matters: it stands for a host texture, and the test checks that the same
// pointer comes back from the bitmap.
int g_texture = 0;

TEST_F(movie_assets, exports_and_texture_substitution)
{
    // Shape 3 and shape 6 are exported under names that differ only in case, 4 is the bitmap and 8
    // the font. Nothing defines 99, so its export has nothing to refer to.
    make("bmp = w.lossless_from_rows(4, 5, [[(0, 1, 2, 3)] * 2], False)\n"
         "m = w.Movie()\n"
         "m.add(w.define_shape(3), w.define_shape(6), bmp, w.tag(10, w.u16(8)))\n"
         "m.add(w.export_assets([(3, 'Shape'), (4, 'Pic'), (8, 'Fnt'), (99, 'nothing')]))\n"
         "m.add(w.export_assets([(6, 'SHAPE')]), w.show_frame())\n"
         "m.write('exports.swf')\n");
    substituted().clear();
    flint::register_texture_loader_callback([](const char* name, int width, int height) -> void* {
        substituted().push_back(std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height));
        return &g_texture;
    });
    log_capture log;
    auto def = load("exports.swf");
    // The callback is not tied to this movie, so it is taken back at once and later loads are not
    // offered to it.
    flint::register_texture_loader_callback(nullptr);

    // Export names ignore case and a later export replaces an earlier one: "Shape" first meant 3,
    // and "SHAPE" then made it 6.
    EXPECT_EQ(def->get_exported_resource("shape"), def->get_character_def(6));
    EXPECT_EQ(def->get_exported_resource("pic"), def->get_bitmap_character(4));
    EXPECT_EQ(def->get_exported_resource("FNT"), def->get_font(8));
    EXPECT_EQ(def->get_exported_resource("nothing"), nullptr);
    EXPECT_EQ(count_messages(log, "export error: don't know how to export resource 'nothing'"), 1);
    // Only the bitmap is offered to the host, which then shows its texture.
    EXPECT_EQ(substituted(), std::vector<std::string>{"Pic 2x1"});
    EXPECT_EQ(def->get_bitmap_character(4)->get_bitmap_info()->get_texture(), &g_texture);
}

// A plain pointer that owns nothing. The lib variable in the test has to keep the library alive
// while main.swf loads.
flint::movie_definition_sub* g_library = nullptr;

TEST_F(movie_assets, imports_resolve_through_the_host)
{
    // The importing movie gives the symbols ids of its own: the library's 1 becomes 20 and its 2
    // becomes 21. 'box' also has to match the exported 'Box'. The library has no 'missing', and
    // the resolver knows no gone.swf.
    make("lib = w.Movie()\n"
         "lib.add(w.define_shape(1), w.tag(48, w.u16(2)), w.export_assets([(1, 'Box'), (2, 'Font')]))\n"
         "lib.write('lib.swf')\n"
         "m = w.Movie()\n"
         "m.add(w.import_assets('lib.swf', [(20, 'box'), (21, 'Font'), (22, 'missing')]))\n"
         "m.add(w.import_assets('gone.swf', [(30, 'box')]), w.show_frame())\n"
         "m.write('main.swf')\n");
    auto lib = load("lib.swf");
    g_library = lib.get_ptr();
    flint::set_import_resolver([](const char* url) { return std::string(url) == "lib.swf" ? g_library : nullptr; });
    log_capture log;
    auto def = load("main.swf");
    flint::set_import_resolver(nullptr);

    // An import refers to the library's own definition, so the pointers are equal and nothing is
    // duplicated.
    EXPECT_EQ(def->get_character_def(20), lib->get_character_def(1));
    EXPECT_EQ(def->get_font(21), lib->get_font(2));
    EXPECT_EQ(def->get_character_def(22), nullptr);
    EXPECT_EQ(def->get_character_def(30), nullptr);
    EXPECT_EQ(count_messages(log, "can't import movie from url gone.swf"), 1);
    // A single message in all: the movie that can't be found is reported, while the symbol missing
    // from a library that was found passes silently.
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(movie_assets, symbol_classes_attributes_and_debug_id)
{
    make("for name, flags in (('a18.swf', 0x18), ('a08.swf', 0x08), ('a10.swf', 0x10)):\n"
         "    m = w.Movie(version=9)\n"
         "    m.add(w.file_attributes(flags), w.symbol_class([(0, 'Main'), (5, 'pkg.Button')]))\n"
         "    m.add(w.tag(63, bytes(range(16))), w.tag(77, w.string('<rdf/>')))\n"
         "    m.add(w.tag(86, w.vu32(1) + w.vu32(0) + w.string('Scene 1') + w.vu32(1) + w.vu32(300) + w.string('lbl')))\n"
         "    m.add(w.show_frame())\n"
         "    m.write(name)\n");
    // 0x08 alone sets the as3 field and 0x10 alone sets both metadata fields; 0x18 is the two
    // together and sets all three.
    const struct
    {
        const char* file;
        bool metadata, as3, metadata_2;
    } rows[] = {{"a18.swf", true, true, true}, {"a08.swf", false, true, false}, {"a10.swf", true, false, true}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.file);
        auto def = load(r.file);
        EXPECT_EQ(def->m_file_attribute_metadata, r.metadata);
        EXPECT_EQ(def->m_file_attribute_as3, r.as3);
        EXPECT_EQ(def->m_file_attribute_metadata_2, r.metadata_2);
        flint::rt_string name;
        EXPECT_TRUE(def->get_symbol_classes().get(5, &name));
        EXPECT_STREQ(name.c_str(), "pkg.Button");
        EXPECT_TRUE(def->get_symbol_classes().get(0, &name));
        EXPECT_STREQ(name.c_str(), "Main");
        // The tag's bytes count up from 0 to 15, so finding 15 in the last place shows that the id
        // was read to its end.
        EXPECT_EQ(def->m_debug_id[15], 15);
        // Scenes and labels are looked up by frame number. 300 does not fit the seven bits of a
        // single vu32 byte, so the label's frame also tests a number that takes two.
        EXPECT_TRUE(def->get_scenes().get(0, &name));
        EXPECT_STREQ(name.c_str(), "Scene 1");
        EXPECT_TRUE(def->get_frame_labels().get(300, &name));
        EXPECT_STREQ(name.c_str(), "lbl");
    }
}

TEST_F(movie_assets, native_images_stored_and_compressed)
{
    // The payload is 600 patterned bytes, not a real picture. Image 4 claims 601 bytes but has
    // 600, and image 5 claims 1 << 30 for data that inflates to 600.
    make("import zlib\n"
         "png = bytes(range(200)) * 3\n"
         "def native(ident, compressed, length, data):\n"
         "    return w.tag(200, w.u16(ident) + w.u16(16) + w.u16(8) + w.u8(compressed) + w.u32(length) + data)\n"
         "m = w.Movie()\n"
         "m.add(native(1, 0, len(png), png), native(2, 1, len(png), zlib.compress(png)))\n"
         "m.add(native(3, 0, 0, b''), native(4, 0, len(png) + 1, png), native(5, 1, 1 << 30, zlib.compress(png)))\n"
         "m.add(w.show_frame())\n"
         "m.write('native.swf')\n"
         "open('png.bin', 'wb').write(png)\n");
    log_capture log;
    auto def = load("native.swf");
    const std::string png = read_text("png.bin");
    // A rejected image still gets its character and its width; only its data is empty. Users of
    // native data therefore have to check the size even when the bitmap is found.
    const struct
    {
        int id;
        flint::bitmap_info::kind kind;
        std::size_t size;
    } rows[] = {{1, flint::bitmap_info::NATIVE, png.size()},
                {2, flint::bitmap_info::NATIVE, png.size()},
                {3, flint::bitmap_info::NATIVE, 0},
                // A stored length past the tag, a decoded length past the cap.
                {4, flint::bitmap_info::NATIVE, 0},
                {5, flint::bitmap_info::NATIVE, 0}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.id);
        flint::bitmap_character_def* bitmap = def->get_bitmap_character(r.id);
        ASSERT_NE(bitmap, nullptr);
        const flint::bitmap_info* info = bitmap->get_bitmap_info();
        EXPECT_EQ(info->get_kind(), r.kind);
        EXPECT_EQ(info->get_width(), 16);
        const flint::membuf& data = info->get_native_data();
        ASSERT_EQ(static_cast<std::size_t>(data.size()), r.size);
        if (r.size)
            EXPECT_EQ(std::string(static_cast<const char*>(data.data()), r.size), png);
    }
    // The two messages are for images 4 and 5. Image 3, with a length of zero, is empty without
    // being an error.
    EXPECT_EQ(count_messages(log, "does not fit its tag"), 2);
}

// Native images come out of the one budget a movie's images share: five of
// 64 MiB of zeros (64 KiB each compressed) ask for more than it holds, and
// the fifth is left empty, as is a sixth that would fit by itself.
TEST_F(movie_assets, native_images_share_the_movies_image_budget)
{
    // 64 << 20 is 67,108,864 bytes, so four images come to 268,435,456 and fill the budget
    // exactly.
    make("import zlib\n"
         "def native(ident, data, length):\n"
         "    return w.tag(200, w.u16(ident) + w.u16(4096) + w.u16(4096) + w.u8(1) + w.u32(length) + data)\n"
         "blank = zlib.compress(bytes(64 << 20), 9)\n"
         "m = w.Movie()\n"
         "for k in range(1, 6):\n"
         "    m.add(native(k, blank, 64 << 20))\n"
         "m.add(native(6, zlib.compress(b'x' * 100), 100), w.show_frame())\n"
         "m.write('natives.swf')\n");
    log_capture log;
    auto def = load("natives.swf");
    for (int id = 1; id <= 6; ++id)
    {
        SCOPED_TRACE(id);
        flint::bitmap_character_def* bitmap = def->get_bitmap_character(id);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->get_bitmap_info()->get_native_data().size(), id <= 4 ? 64 << 20 : 0);
    }
    // One message for the fifth image and one for the sixth. Even its 100 bytes are refused,
    // because nothing is left.
    EXPECT_EQ(count_messages(log, "the movie's images already hold 268435456 bytes"), 2);
}

TEST_F(movie_assets, button_sounds_only_on_buttons)
{
    // Only id 2 is a button. Id 3 is a shape and 77 is defined nowhere, so both remaining sound
    // tags have no button to attach to.
    make("m = w.Movie()\n"
         "m.add(w.define_button2(2), w.define_shape(3))\n"
         "m.add(w.define_button_sound(2, w.u16(0) + w.u16(0) + w.u16(0) + w.u16(0)))\n"
         "m.add(w.define_button_sound(3, b'\\xff' * 40), w.define_button_sound(77, b'\\xff' * 8), w.show_frame())\n"
         "m.write('buttons.swf')\n");
    log_capture log;
    auto def = load("buttons.swf");
    // from() gives null for a definition that is no button, as the check on shape 3 below shows,
    // so its result has to be tested before use.
    auto* button = flint::button_character_definition::from(def->get_character_def(2));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->m_sound, nullptr);
    // The tag held four sound ids of zero; an entry is kept for such an id, with no sound behind
    // it.
    for (const auto& entry : button->m_sound->m_button_sounds)
        EXPECT_EQ(entry.m_sound_id, 0);
    EXPECT_EQ(flint::button_character_definition::from(def->get_character_def(3)), nullptr);
    EXPECT_EQ(count_messages(log, "is no button; tag skipped"), 2);
}

} // namespace
