// Glyphs from TrueType and OpenType files through FreeType: the provider
// that finds a font file by face name and style, opens each file once as a
// face, keeps the metrics of the glyphs it served, and draws them on demand
// into one 8-bit glyph atlas shared by all text.
#pragma once

#include "flash/base/container.h"
#include "flash/base/membuf.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"
#include "flash/text/flint_texture_cache.h"

#include <cstdint>
#include <memory>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace flint
{

class bitmap_info;
class glyph_provider;

// The game's font table: writes the file of the row for (name, bold,
// italic) into the buffer and answers whether that file opens.
using fontfile_callback = bool (*)(const char* name, bool bold, bool italic, char* buffer, int size);
void register_fontfile_callback(fontfile_callback callback);

// The game's font table alone.
bool get_game_fontfile(const char* name, rt_string* file_name, bool bold, bool italic);
// The font file for a face name and style: the game's font table first,
// then the system's Times New Roman files for names that hold that name.
bool get_fontfile(const char* name, rt_string* file_name, bool bold, bool italic);

// floor(sqrt(255 * i)) for i in 0..255.
extern const std::uint8_t sqrt_table[256];

// The metrics of one glyph at one size, and its own bitmap when the
// provider has no atlas.
struct glyph_entity
{
    smart_ptr<bitmap_info> m_image;
    // Units of 1024 per em.
    float m_advance = 0;
    rect m_bounds;
};

// One opened font file.
class face_entity : public ref_counted
{
public:
    face_entity(const rt_string& path, std::unique_ptr<membuf> data, FT_FaceRec_* face);
    ~face_entity() override;
    face_entity(const face_entity&) = delete;
    face_entity& operator=(const face_entity&) = delete;

    FT_FaceRec_* get_face() const { return m_face; }
    const rt_string& get_path() const { return m_path; }
    // Names this face in atlas keys; unique for the process, so a face
    // opened where a closed one lay never finds the other's cells.
    std::uint32_t get_serial() const { return m_serial; }
    float get_units_per_em() const;
    // Ascender minus descender, font units.
    float get_height() const;

    // Glyph metrics by code | size << 16.
    hash<std::uint32_t, glyph_entity*> m_glyphs;

private:
    rt_string m_path;
    std::unique_ptr<membuf> m_data;
    FT_FaceRec_* m_face;
    std::uint32_t m_serial;
};

// The 8-bit atlas glyphs are drawn into: one cell per face, code, size and
// filter margins.
class glyph_texture_cache : public texture_cache
{
public:
    // Glow size, horizontal blur, vertical blur, in pixels at scale 1.
    struct filter_info
    {
        std::uint8_t m_glow = 0;
        std::uint8_t m_blur_x = 0;
        std::uint8_t m_blur_y = 0;
    };

    glyph_texture_cache(int width, int height, glyph_provider* provider);

    // The glyph's cell in atlas pixels, drawn first when missing. False
    // (rect untouched) when the glyph cannot be drawn or placed.
    bool get_glyph_region(std::uint16_t code, void* font_identity, int size, const filter_info& filter,
                          rect* out);

    enum add_result
    {
        ADDED,
        NO_ROOM,
        NOT_DRAWN,
    };
    add_result add_glyph_region(std::uint16_t code, void* font_identity, int size, const filter_info& filter,
                                bool take_used);
    static key make_key(std::uint16_t code, const void* font_identity, int size, const filter_info& filter);

private:
    array<std::uint8_t> m_scratch;
    glyph_provider* m_provider;
};

class glyph_provider
{
public:
    // An atlas is made when both sizes are positive.
    glyph_provider(int atlas_width, int atlas_height, bool memory_faces, float scale);
    ~glyph_provider();
    glyph_provider(const glyph_provider&) = delete;
    glyph_provider& operator=(const glyph_provider&) = delete;

    face_entity* get_face_entity(const rt_string& name, bool bold, bool italic);
    // The atlas's bitmap (or the glyph's own without an atlas), with bounds
    // and advance written; null when the face or the glyph is missing.
    bitmap_info* get_char_image(std::uint16_t code, const rt_string& name, bool bold, bool italic, int size,
                                rect* bounds, float* advance);
    // Glyphs from font files are served only as bitmaps.
    void* get_char_def(std::uint16_t, const char*, bool, bool, int, rect*, float*) { return nullptr; }

    // Every face closed, the atlas emptied.
    void clear_fonts();

    FT_LibraryRec_* get_library() const { return m_library; }
    float get_scale() const { return m_scale; }
    glyph_texture_cache* get_texture_cache() const { return m_atlas.get(); }

private:
    FT_LibraryRec_* m_library = nullptr;
    float m_scale;
    bool m_memory_faces;
    rt_string m_key;
    hash<rt_string, smart_ptr<face_entity>, string_hash_functor<rt_string>> m_face_entities;
    std::unique_ptr<glyph_texture_cache> m_atlas;
};

} // namespace flint
