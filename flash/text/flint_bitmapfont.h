// Bitmap fonts: pre-drawn 32-bit glyph images in ".fnt" files, found by font
// name and style through the game's font table and copied into a 32-bit
// glyph atlas. A movie font asks this provider before the FreeType one.
#pragma once

#include "flash/base/container.h"
#include "flash/base/membuf.h"
#include "flash/base/rt_string.h"
#include "flash/base/smart_ptr.h"
#include "flash/flint_types.h"
#include "flash/text/flint_freetype.h"
#include "flash/text/flint_texture_cache.h"

#include <cstdint>
#include <memory>

namespace flint
{

class bitmap_glyph_provider;
class rt_file;

struct bitmap_glyph_data
{
    int m_row_size = 0;
    int m_width = 0;
    int m_height = 0;
    const std::uint32_t* m_pixels = nullptr;
};

struct bitmap_glyph_metrics
{
    int m_x_offset = 0;
    int m_baseline = 0;
    int m_cell_width = 0;
    int m_cell_height = 0;
    int m_advance = 0;
};

class bitmap_font_entity : public ref_counted
{
public:
    bitmap_font_entity(bitmap_glyph_provider* provider, const rt_string& name);
    ~bitmap_font_entity() override;
    bitmap_font_entity(const bitmap_font_entity&) = delete;
    bitmap_font_entity& operator=(const bitmap_font_entity&) = delete;

    // The atlas's bitmap with the glyph's bounds and advance, or null.
    bitmap_info* get_char_image(std::uint16_t code, int size, rect* bounds, float* advance);
    // Decodes one glyph; false when the file has no such glyph.
    virtual bool get_char_image(bitmap_glyph_data* data, std::uint16_t code, int size,
                                bitmap_glyph_metrics* metrics) = 0;
    static void copy_argb(const std::uint8_t* source, int x, int y, int source_row_size,
                          std::uint8_t* destination, int bytes_per_row, int row_count);

    const rt_string& get_name() const { return m_name; }
    float get_scale() const { return m_scale; }
    // Names this entity in atlas keys.
    std::uint32_t get_serial() const { return m_serial; }

protected:
    bitmap_glyph_provider* m_provider;
    rt_string m_name;
    hash<std::uint32_t, glyph_entity*> m_glyphs;
    float m_scale = 1.0f;
    std::uint32_t m_serial;
};

// An entity over a ".fnt" file: a big-endian header and offset table, then
// one run-length coded cell per glyph.
class default_bitmap_font_entity : public bitmap_font_entity
{
public:
    default_bitmap_font_entity(bitmap_glyph_provider* provider, const rt_string& path);
    ~default_bitmap_font_entity() override;
    using bitmap_font_entity::get_char_image;
    bool get_char_image(bitmap_glyph_data* data, std::uint16_t code, int size,
                        bitmap_glyph_metrics* metrics) override;

private:
    std::uint32_t header_word(int index) const;

    array<std::uint32_t> m_pixels;
    membuf m_read_buffer;
    membuf m_header;
    std::unique_ptr<membuf> m_preloaded;
    std::unique_ptr<rt_file> m_file;
    long long m_file_length = 0;
    std::uint32_t m_glyph_count = 0;
};

class bitmap_glyph_texture_cache : public texture_cache
{
public:
    bitmap_glyph_texture_cache(int width, int height);
    bool get_glyph_region(std::uint16_t code, bitmap_font_entity* entity, int size, rect* out);
    bool add_glyph_region(std::uint16_t code, bitmap_font_entity* entity, int size);
    static key make_key(std::uint16_t code, const bitmap_font_entity* entity, int size);
};

class bitmap_glyph_provider
{
public:
    bitmap_glyph_provider(bool preload, int atlas_width, int atlas_height);
    virtual ~bitmap_glyph_provider();
    bitmap_glyph_provider(const bitmap_glyph_provider&) = delete;
    bitmap_glyph_provider& operator=(const bitmap_glyph_provider&) = delete;

    bitmap_font_entity* get_font_entity(const rt_string& name, bool bold, bool italic);
    virtual bitmap_font_entity* get_font_entity_impl(const rt_string& path) = 0;
    // Every entity released, the atlas emptied.
    void clear_fonts();

    bool get_preload() const { return m_preload; }
    bitmap_glyph_texture_cache* get_texture_cache() const { return m_atlas.get(); }

private:
    hash<rt_stringi, smart_ptr<bitmap_font_entity>, stringi_hash_functor<rt_stringi>> m_fonts;
    bool m_preload;
    std::unique_ptr<bitmap_glyph_texture_cache> m_atlas;
};

class default_bitmap_glyph_provider : public bitmap_glyph_provider
{
public:
    using bitmap_glyph_provider::bitmap_glyph_provider;
    bitmap_font_entity* get_font_entity_impl(const rt_string& path) override;
};

} // namespace flint
