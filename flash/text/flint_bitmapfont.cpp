/*
 * Turns bitmap font files into glyph pictures packed in one atlas texture. The provider finds a
 * font by name and style, loads each file path once and remembers failures too. A font entity
 * keeps the file's header and offset table in memory, finds a glyph's bytes through them and
 * unpacks the pixels into a buffer that its next glyph overwrites. The atlas copies those pixels
 * into a region of its locked bitmap and empties itself when it is full. Measuring a glyph does
 * not draw it: the bounds are fractions of a region that only a later request to the atlas fills.
 */
#include "flash/text/flint_bitmapfont.h"

#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_character_def.h"
#include "flash/player/flint_render.h"

#include <cstring>

namespace flint
{

namespace
{

// Starts at 1 because make_key uses 0 for no font. Serials, unlike addresses, are not reused when
// a font is freed and another takes its place, so old atlas keys do not match a new font.
std::uint32_t s_next_bitmap_font_serial = 1;

// Ten header words plus one: the offset table has one entry more than there are glyphs, since a
// glyph ends where the next entry points.
constexpr int k_fnt_fixed_words = 11;

// Each byte is widened to unsigned before the shift, because a first byte of 128 or more shifted
// by 24 would overflow an int. Reading by bytes also works at unaligned addresses.
std::uint32_t big_endian_word(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The value is signed: the bytes FF FE give -2.
int big_endian_half(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}

// Cells up to 4096 pixels on a side; larger ones would come from a damaged
// header.
bool sane_cell(std::uint32_t width, std::uint32_t height)
{
    // Zero is refused because the sizes are used as divisors. The upper limit keeps width * height
    // at 16,777,216 or less, so the int product in the decoder cannot overflow.
    return width > 0 && height > 0 && width <= 4096 && height <= 4096;
}

} // namespace

// ---- bitmap_font_entity

bitmap_font_entity::bitmap_font_entity(bitmap_glyph_provider* provider, const rt_string& name)
    : m_provider(provider), m_name(name), m_serial(s_next_bitmap_font_serial++)
{
}

// The map holds plain pointers made with new in get_char_image, so this font has to free them.
bitmap_font_entity::~bitmap_font_entity()
{
    for (auto it = m_glyphs.begin(); it != m_glyphs.end(); ++it)
        delete it.get_value();
}

// Gives the bounds and advance of a glyph together with the shared atlas bitmap. The first request
// reads the metrics from the file and later ones use the stored entry. Failures are not stored, so
// they are tried again each time, and bounds and advance are left untouched on a null return.
bitmap_info* bitmap_font_entity::get_char_image(std::uint16_t code, int size, rect* bounds, float* advance)
{
    if (size <= 0 || size > 0xFFFF)
        return nullptr;
    // Code and size share one word, which is why sizes above 16 bits are refused. Code 65 at size
    // 12 gives 12 * 65536 + 65 = 786497.
    const std::uint32_t key = code | static_cast<std::uint32_t>(size) << 16;
    glyph_entity* known = nullptr;
    bitmap_glyph_texture_cache* atlas = m_provider->get_texture_cache();
    if (!m_glyphs.get(key, &known))
    {
        bitmap_glyph_metrics metrics;
        // Passing no data asks for the metrics alone and skips the unpacking of pixels.
        if (!get_char_image(nullptr, code, size, &metrics))
            return nullptr;
        if (!atlas)
        {
            log_error("bitmap texture cache not initialized\n");
            return nullptr;
        }
        // The extra pixel and the rounding must match those in add_glyph_region, or the fractions
        // below would not fit the region the glyph gets there. A cell 30 wide in a region 32 wide
        // gives u = 0.9375.
        int w = metrics.m_cell_width + 1;
        int h = metrics.m_cell_height + 1;
        texture_cache::get_region_size_requirement(&w, &h);
        const float u = static_cast<float>(metrics.m_cell_width) / static_cast<float>(w);
        const float v = static_cast<float>(metrics.m_cell_height) / static_cast<float>(h);
        known = new glyph_entity();
        // The left edge starts at the glyph's own offset and the top value is the baseline's share
        // of the height; right and bottom are the ends of the cell. With an offset of 3, a cell of
        // 30 and a region of 32, the left edge is 3 / 32.
        known->m_bounds = rect{u * metrics.m_x_offset / metrics.m_cell_width, u,
                               static_cast<float>(metrics.m_baseline) / metrics.m_cell_height * v, v};
        // This undoes the division by 20 in the metrics: 10 pixels at size 16 are stored there as
        // 10 * 1024 / 320 = 32 and become 640 here.
        known->m_advance = static_cast<float>(metrics.m_advance) * 20.0f;
        m_glyphs.add(key, known);
    }
    *bounds = known->m_bounds;
    *advance = known->m_advance;
    return atlas ? atlas->get_bitmap() : nullptr;
}

void bitmap_font_entity::copy_argb(const std::uint8_t* source, int x, int y, int source_row_size,
                                   std::uint8_t* destination, int bytes_per_row, int row_count)
{
    // The x offset counts pixels of four bytes. The destination rows lie directly behind one
    // another, as bytes_per_row is both the amount copied and the step; a wider target needs one
    // call per row.
    for (int row = 0; row < row_count; ++row)
        std::memcpy(destination + static_cast<std::ptrdiff_t>(row) * bytes_per_row,
                    source + static_cast<std::ptrdiff_t>(y + row) * source_row_size + x * 4,
                    static_cast<std::size_t>(bytes_per_row));
}

// ---- default_bitmap_font_entity

default_bitmap_font_entity::default_bitmap_font_entity(bitmap_glyph_provider* provider, const rt_string& path)
    : bitmap_font_entity(provider, path)
{
    auto file = std::make_unique<rt_file>(path.c_str(), "rb");
    if (file->get_error() != rt_file::NO_ERROR || file->go_to_end() != rt_file::NO_ERROR)
        return;
    m_file_length = file->get_position();
    file->set_position(0);
    std::uint8_t fixed[40];
    // 44 bytes are the ten header words and the single table entry that even a font without glyphs
    // has.
    if (m_file_length < 44 || file->read_bytes(fixed, 40) != 40)
        return;
    // The count comes straight from the file, so the size is worked out in 64 bits. For 100 glyphs
    // it is (100 + 11) * 4 = 444 bytes.
    const std::uint32_t count = big_endian_word(fixed + 12);
    // The header and offset table must lie inside the file.
    const long long header_bytes = (static_cast<long long>(count) + k_fnt_fixed_words) * 4;
    if (header_bytes > m_file_length || !sane_cell(big_endian_word(fixed + 16), big_endian_word(fixed + 20)))
    {
        log_error("bitmap font '%s' is damaged\n", path.c_str());
        return;
    }
    const std::uint32_t size_word = big_endian_word(fixed + 28);
    // The size word cancels out, so each nonzero value gives about 51.2. The zero case avoids a
    // division by zero.
    m_scale = size_word ? static_cast<float>(size_word) * (1024.0f / (static_cast<float>(size_word) * 20.0f))
                        : 1.0f;
    // The header is read again from the start, together with the table, so that header_word can
    // count words from the beginning of the file.
    file->set_position(0);
    if (!m_header.resize(static_cast<int>(header_bytes)) ||
        file->read_bytes(m_header.data(), static_cast<int>(header_bytes)) != header_bytes)
        return;
    // Set only once header and table are in memory, because header_word does not check its index
    // and get_char_image takes a count of 0 as a font without glyphs.
    m_glyph_count = count;
    if (m_provider->get_preload())
    {
        const long long rest = m_file_length - header_bytes;
        m_preloaded = std::make_unique<membuf>();
        if (!m_preloaded->resize(static_cast<int>(rest)) ||
            file->read_bytes(m_preloaded->data(), static_cast<int>(rest)) != rest)
        {
            // A partly read block must not be used; with the count back at 0 each glyph request is
            // refused.
            m_preloaded.reset();
            m_glyph_count = 0;
        }
        return;
    }
    // The file stays open so that glyphs can be read on demand. A font that loaded has either this
    // file or the preloaded block, and get_char_image chooses by that.
    m_file = std::move(file);
}

default_bitmap_font_entity::~default_bitmap_font_entity() = default;

// The index counts 4-byte words from the start of the file and is not checked. The highest one
// used is 10 + glyph count, the last table entry.
std::uint32_t default_bitmap_font_entity::header_word(int index) const
{
    return big_endian_word(static_cast<const std::uint8_t*>(m_header.data()) +
                           static_cast<std::ptrdiff_t>(index) * 4);
}

// Either output may be null. The pixels handed out belong to m_pixels and last until the next
// glyph of this font is unpacked, so the caller has to copy them first.
bool default_bitmap_font_entity::get_char_image(bitmap_glyph_data* data, std::uint16_t code, int size,
                                                bitmap_glyph_metrics* metrics)
{
    if (m_glyph_count == 0 || size <= 0)
        return false;
    // Word 9 is the first character code. With 32 there, code 65 is glyph 33, whose bytes run from
    // the offset in word 43 to the one in word 44. The signed 64-bit type lets a code below the
    // first one turn negative instead of wrapping.
    const long long index = static_cast<long long>(code) - header_word(9);
    if (index < 0 || index >= static_cast<long long>(m_glyph_count))
        return false;
    const long long start = header_word(10 + static_cast<int>(index));
    const long long end = header_word(11 + static_cast<int>(index));
    const long long header_bytes = (static_cast<long long>(m_glyph_count) + k_fnt_fixed_words) * 4;
    // A glyph's bytes must lie after the table and inside the file.
    if (end <= start || end - start < 4 || start < header_bytes || end > m_file_length)
        return false;
    const int length = static_cast<int>(end - start);
    const std::uint8_t* bytes = nullptr;
    if (m_preloaded)
        bytes = static_cast<const std::uint8_t*>(m_preloaded->data()) + (start - header_bytes);
    else
    {
        // The buffer only grows and may be larger than this glyph, so length is the limit for
        // reading, not the buffer size.
        if (!m_file || (m_read_buffer.size() < length && !m_read_buffer.resize(length)))
            return false;
        if (m_file->set_position(static_cast<int>(start)) != rt_file::NO_ERROR ||
            m_file->read_bytes(m_read_buffer.data(), length) != length)
            return false;
        bytes = static_cast<const std::uint8_t*>(m_read_buffer.data());
    }
    const int cell_width = static_cast<int>(header_word(4));
    const int cell_height = static_cast<int>(header_word(5));
    if (data)
    {
        const int total = cell_width * cell_height;
        if (m_pixels.size() < total)
            m_pixels.resize(total);
        // Checked again because the resize may have failed.
        if (m_pixels.size() < total)
            return false;
        // Runs may end before the cell is full. Without clearing, the rest would show pixels of
        // the glyph unpacked before.
        std::memset(static_cast<void*>(m_pixels.data()), 0, static_cast<std::size_t>(total) * 4);
        int at = 0;
        // The first four bytes are the two signed halves used for the metrics below.
        int read = 4;
        // Runs stop at the cell's last pixel and at the glyph's last byte.
        while (at < total && read < length)
        {
            // The low seven bits give a run of 1 to 128 pixels and the top bit its kind. 0x83
            // repeats the one pixel that follows four times and takes 5 bytes; 0x03 copies four
            // separate pixels and takes 17.
            const int control = bytes[read++];
            const int run = (control & 127) + 1;
            const bool repeated = (control & 128) != 0;
            for (int k = 0; k < run && at < total; ++k)
            {
                const int from = repeated ? read : read + 4 * k;
                // A pixel cut off by the end of the glyph is dropped. The step after the loop then
                // moves read past length, so the outer loop ends too.
                if (from + 4 > length)
                    break;
                std::memcpy(&m_pixels[at++], bytes + from, 4);
            }
            read += repeated ? 4 : 4 * run;
        }
        data->m_row_size = cell_width * 4;
        data->m_width = cell_width;
        data->m_height = cell_height;
        data->m_pixels = m_pixels.data();
    }
    if (metrics)
    {
        metrics->m_x_offset = big_endian_half(bytes);
        metrics->m_baseline = static_cast<int>(header_word(6));
        metrics->m_cell_width = cell_width;
        metrics->m_cell_height = cell_height;
        // With word 8 at 2 and halves of 3 and 12 this gives 2 + 12 - 3 + 1 = 12 pixels, which at
        // size 16 becomes 12 * 1024 / 320 = 38.4, stored as 38.
        const float pixels = static_cast<float>(static_cast<int>(header_word(8)) +
                                                big_endian_half(bytes + 2) - metrics->m_x_offset + 1);
        metrics->m_advance = static_cast<int>(pixels * 1024.0f / (static_cast<float>(size) * 20.0f));
    }
    return true;
}

// ---- bitmap_glyph_texture_cache

bitmap_glyph_texture_cache::bitmap_glyph_texture_cache(int width, int height)
    : texture_cache(width, height, 4, false)
{
}

// Word 1 has room for the low eight bits of the size only, so sizes 12 and 268 look alike there;
// word 3 holds the full size and tells them apart.
texture_cache::key bitmap_glyph_texture_cache::make_key(std::uint16_t code, const bitmap_font_entity* entity,
                                                        int size)
{
    key k;
    k.m_words[0] = entity ? entity->get_serial() : 0;
    k.m_words[1] = code | (static_cast<std::uint32_t>(size) & 0xFF) << 16;
    k.m_words[3] = static_cast<std::uint32_t>(size);
    return k;
}

// Returns the whole region in pixels, spare border included, which is what the fractions from
// get_char_image refer to. A glyph not in the atlas is added first, and that may empty the atlas
// and make rectangles returned earlier out of date.
bool bitmap_glyph_texture_cache::get_glyph_region(std::uint16_t code, bitmap_font_entity* entity, int size,
                                                  rect* out)
{
    const key k = make_key(code, entity, size);
    region* r = find(k);
    if (!r)
    {
        bitmap_glyph_data data;
        // Only lack of room empties the atlas; a glyph the file lacks gives up.
        if (!entity || !entity->get_char_image(&data, code, size, nullptr))
            return false;
        if (!add_glyph_region(code, entity, size))
        {
            // Drawing still queued may use the old cells, so it is sent out before they are
            // overwritten.
            if (render_handler* handler = get_render_handler())
                handler->flush();
            reset();
            // With the atlas just emptied, a glyph that still finds no room is too large for it,
            // so there is no third try.
            if (!add_glyph_region(code, entity, size))
                return false;
        }
        r = find(k);
        if (!r)
            return false;
    }
    int x = 0;
    int y = 0;
    get_region_position(r, &x, &y);
    *out = rect{static_cast<float>(x), static_cast<float>(x + 16 * r->m_width), static_cast<float>(y),
                static_cast<float>(y + 16 * r->m_height)};
    return true;
}

bool bitmap_glyph_texture_cache::add_glyph_region(std::uint16_t code, bitmap_font_entity* entity, int size)
{
    bitmap_info* bitmap = get_bitmap();
    if (!bitmap || !entity)
        return false;
    // The lock is kept after returning, so later glyphs write through the same pointer without
    // locking again.
    if (!m_locked_pixels)
    {
        m_locked_pixels = bitmap->lock();
        if (!m_locked_pixels)
            return false;
        // Only an atlas without regions may be wiped as a whole; otherwise glyphs still in use
        // would vanish.
        if (get_used_count() == 0)
            std::memset(m_locked_pixels, 0,
                        static_cast<std::size_t>(get_width()) * static_cast<std::size_t>(get_height()) * 4);
    }
    bitmap_glyph_data data;
    if (!entity->get_char_image(&data, code, size, nullptr))
        return false;
    // One spare column and row separate neighbours, and get_char_image must reckon with the same
    // size.
    int w = data.m_width + 1;
    int h = data.m_height + 1;
    get_region_size_requirement(&w, &h);
    region* r = find_available_region(w, h);
    if (!r)
        return false;
    r->m_timestamp = next_timestamp();
    add(make_key(code, entity, size), r);
    int x = 0;
    int y = 0;
    get_region_position(r, &x, &y);
    const std::size_t stride = static_cast<std::size_t>(get_width()) * 4;
    std::uint8_t* cell =
        m_locked_pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    // Region sizes count blocks of 16 pixels. The whole region is cleared because it may hold an
    // older glyph and the new one does not cover the border.
    for (int row = 0; row < 16 * r->m_height; ++row)
        std::memset(cell + row * stride, 0, static_cast<std::size_t>(16 * r->m_width) * 4);
    // One row per call, since copy_argb writes its rows without gaps while atlas rows lie a full
    // stride apart.
    for (int row = 0; row < data.m_height; ++row)
        bitmap_font_entity::copy_argb(reinterpret_cast<const std::uint8_t*>(data.m_pixels), 0, row,
                                      data.m_row_size, cell + row * stride, data.m_row_size, 1);
    return true;
}

// ---- bitmap_glyph_provider

bitmap_glyph_provider::bitmap_glyph_provider(bool preload, int atlas_width, int atlas_height)
    : m_preload(preload)
{
    // Without a positive size there is no atlas, and get_char_image then logs an error and returns
    // null.
    if (atlas_width > 0 && atlas_height > 0)
        m_atlas = std::make_unique<bitmap_glyph_texture_cache>(atlas_width, atlas_height);
}

bitmap_glyph_provider::~bitmap_glyph_provider()
{
    m_fonts.clear();
    if (m_atlas)
    {
        m_atlas->reset();
        // Releases the lock that add_glyph_region left open, while the bitmap still exists.
        if (m_atlas->m_locked_pixels && m_atlas->get_bitmap())
            m_atlas->get_bitmap()->unlock();
        m_atlas->m_locked_pixels = nullptr;
    }
}

// Fonts and regions go together: a font loaded again gets a new serial, so regions under the old
// one would take up room without being found.
void bitmap_glyph_provider::clear_fonts()
{
    m_fonts.clear();
    if (m_atlas)
        m_atlas->reset();
}

// The map holds the reference, so the returned pointer may not outlive clear_fonts unless the
// caller takes its own.
bitmap_font_entity* bitmap_glyph_provider::get_font_entity(const rt_string& name, bool bold, bool italic)
{
    // The style is part of the key, so a font named Sans in bold italic is stored as SansBI.
    rt_string key_text = name;
    if (bold)
        key_text += "B";
    if (italic)
        key_text += "I";
    const rt_stringi key(key_text);
    smart_ptr<bitmap_font_entity> known;
    // A stored null is a remembered failure, which saves searching for the file again.
    if (m_fonts.get(key, &known))
        return known.get_ptr();
    rt_string path;
    if (!get_game_fontfile(name.c_str(), &path, bold, italic) ||
        (!std::strstr(path.c_str(), ".fnt") && !std::strstr(path.c_str(), ".FNT")))
    {
        m_fonts.add(key, smart_ptr<bitmap_font_entity>());
        return nullptr;
    }
    // Several names or styles can lead to the same path. They share one entity, so the file is
    // loaded once and its glyphs sit in the atlas once. This relies on get_font_entity_impl giving
    // the entity its path as name.
    for (auto it = m_fonts.begin(); it != m_fonts.end(); ++it)
    {
        bitmap_font_entity* entity = it.get_value().get_ptr();
        if (entity && entity->get_name() == path)
        {
            m_fonts.add(key, it.get_value());
            return entity;
        }
    }
    // The result is stored even when the file proved damaged, so such a font is not loaded again
    // for this key.
    smart_ptr<bitmap_font_entity> made(get_font_entity_impl(path));
    m_fonts.add(key, made);
    return made.get_ptr();
}

// The new object is handed over without an owner; the caller's smart pointer takes it.
bitmap_font_entity* default_bitmap_glyph_provider::get_font_entity_impl(const rt_string& path)
{
    return new default_bitmap_font_entity(this, path);
}

} // namespace flint
