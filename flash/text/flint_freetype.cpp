/*
 * Finds font files, opens them with FreeType and turns characters into images, either one bitmap
 * per glyph or cells of a shared atlas. With an atlas the work is split: get_char_image only
 * measures a glyph and returns the atlas bitmap, and get_glyph_region draws the pixels when a cell
 * is first asked for. Both steps size the cell by the same rule, since the bounds are fractions of
 * it. A face has one current size and one glyph slot shared by both steps, so each sets the size
 * before loading. The player context at the end owns the providers, and a provider's faces must
 * close before its library.
 */
#include "flash/text/flint_freetype.h"

#include "flash/base/image.h"
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/loader/flint_character_def.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/player/flint_filter_engine.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_bitmapfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace flint
{

namespace
{

fontfile_callback s_fontfile_callback = nullptr;
// Serials start at 1, so 0 in a cache key can mean no face. Unlike an address, a serial is not
// taken over by a face opened later.
std::uint32_t s_next_face_serial = 1;

// Gives 0 for anything below one pixel or from 65536 up, which callers take as not drawable. Size
// 12 at scale 1.5 gives 18; size 1 at scale 0.5 gives 0.
int scaled_pixels(int size, float scale)
{
    const float pixels = static_cast<float>(size) * scale;
    return pixels >= 1.0f && pixels < 65536.0f ? static_cast<int>(pixels) : 0;
}

std::uint8_t clamp_to_byte(float v)
{
    // The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

// Doubles at_least until it covers v: 5 with a minimum of 4 gives 8. The stop at 1 << 30 keeps the
// shift within int.
int next_power_of_two(int v, int at_least)
{
    int p = at_least;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

} // namespace

const std::uint8_t sqrt_table[256] = {
    0,   15,  22,  27,  31,  35,  39,  42,  45,  47,  50,  52,  55,  57,  59,  61,  63,  65,  67,  69,
    71,  73,  74,  76,  78,  79,  81,  82,  84,  85,  87,  88,  90,  91,  93,  94,  95,  97,  98,  99,
    100, 102, 103, 104, 105, 107, 108, 109, 110, 111, 112, 114, 115, 116, 117, 118, 119, 120, 121, 122,
    123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 141,
    142, 143, 144, 145, 146, 147, 148, 148, 149, 150, 151, 152, 153, 153, 154, 155, 156, 157, 158, 158,
    159, 160, 161, 162, 162, 163, 164, 165, 165, 166, 167, 168, 168, 169, 170, 171, 171, 172, 173, 174,
    174, 175, 176, 177, 177, 178, 179, 179, 180, 181, 182, 182, 183, 184, 184, 185, 186, 186, 187, 188,
    188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 196, 196, 197, 198, 198, 199, 200, 200, 201,
    201, 202, 203, 203, 204, 205, 205, 206, 206, 207, 208, 208, 209, 210, 210, 211, 211, 212, 213, 213,
    214, 214, 215, 216, 216, 217, 217, 218, 218, 219, 220, 220, 221, 221, 222, 222, 223, 224, 224, 225,
    225, 226, 226, 227, 228, 228, 229, 229, 230, 230, 231, 231, 232, 233, 233, 234, 234, 235, 235, 236,
    236, 237, 237, 238, 238, 239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246,
    247, 247, 248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 255,
};

// There is one callback for the whole process; a new one replaces the last, and null leaves only
// the built-in fallback of get_fontfile.
void register_fontfile_callback(fontfile_callback callback)
{
    s_fontfile_callback = callback;
}

bool get_game_fontfile(const char* name, rt_string* file_name, bool bold, bool italic)
{
    char buffer[256] = {};
    if (!name || !s_fontfile_callback || !s_fontfile_callback(name, bold, italic, buffer, sizeof buffer))
        return false;
    // Ends the string even if the callback filled all 256 bytes.
    buffer[sizeof buffer - 1] = 0;
    *file_name = buffer;
    return true;
}

bool get_fontfile(const char* name, rt_string* file_name, bool bold, bool italic)
{
    if (!name || !*name)
        return false;
    // The callback is asked first, so it can override the built-in Times files as well.
    if (get_game_fontfile(name, file_name, bold, italic))
        return true;
    if (!std::strstr(name, "Times New Roman"))
        return false;
    *file_name = "/usr/share/fonts/truetype/times";
    // Both flags are tested before either alone, or bold italic would stop at "b". Together they
    // give timesbi.ttf, and neither gives times.ttf. Whether the file exists shows only when the
    // face is opened.
    if (bold && italic)
        *file_name += "bi";
    else if (bold)
        *file_name += "b";
    else if (italic)
        *file_name += "i";
    *file_name += ".ttf";
    return true;
}

// ---- face_entity

face_entity::face_entity(const rt_string& path, std::unique_ptr<membuf> data, FT_FaceRec_* face)
    : m_path(path), m_data(std::move(data)), m_face(face), m_serial(s_next_face_serial++)
{
}

face_entity::~face_entity()
{
    // The map holds plain pointers released to it by get_char_image, so the entries must be
    // deleted by hand.
    for (auto it = m_glyphs.begin(); it != m_glyphs.end(); ++it)
        delete it.get_value();
    // The face reads from the buffer until it is done.
    FT_Done_Face(m_face);
}

float face_entity::get_units_per_em() const
{
    return static_cast<float>(m_face->units_per_EM);
}

float face_entity::get_height() const
{
    // The descender is normally negative, so subtracting adds the part below the baseline: 800 and
    // -200 give 1000 font units.
    return static_cast<float>(m_face->ascender - m_face->descender);
}

// ---- glyph_provider

glyph_provider::glyph_provider(int atlas_width, int atlas_height, bool memory_faces, float scale)
    : m_scale(scale), m_memory_faces(memory_faces)
{
    const FT_Error error = FT_Init_FreeType(&m_library);
    if (error)
    {
        std::fprintf(stderr, "can't init FreeType!  error = %d\n", error);
        std::exit(1);
    }
    // If either dimension is zero there is no atlas, and get_char_image gives each glyph a bitmap
    // of its own.
    if (atlas_width > 0 && atlas_height > 0)
        m_atlas = std::make_unique<glyph_texture_cache>(atlas_width, atlas_height, this);
}

glyph_provider::~glyph_provider()
{
    // Faces go before the library, because FT_Done_FreeType destroys those still open and a later
    // FT_Done_Face would then work on freed memory.
    m_face_entities.clear();
    if (m_atlas)
    {
        m_atlas->reset();
        // add_glyph_region leaves the atlas locked between glyphs, so the lock may still be held
        // here.
        if (m_atlas->m_locked_pixels && m_atlas->get_bitmap())
            m_atlas->get_bitmap()->unlock();
        m_atlas->m_locked_pixels = nullptr;
        m_atlas.reset();
    }
    const FT_Error error = FT_Done_FreeType(m_library);
    if (error)
        std::fprintf(stderr, "can't close FreeType!  error = %d\n", error);
}

// Face pointers handed out earlier, such as a glyph's m_fontlib, must not be used after this
// unless something else holds the face. Reopened faces get new serials, so old atlas cells could
// not match them anyway.
void glyph_provider::clear_fonts()
{
    m_face_entities.clear();
    if (m_atlas)
        m_atlas->reset();
}

face_entity* glyph_provider::get_face_entity(const rt_string& name, bool bold, bool italic)
{
    // The style is part of the key: name "Arial" in bold italic is looked up as "ArialBI".
    m_key = name;
    if (bold)
        m_key += "B";
    if (italic)
        m_key += "I";
    smart_ptr<face_entity> known;
    // A known key may hold a null face. That is how a name without a font file is remembered, so
    // the search and its log line are not repeated.
    if (m_face_entities.get(m_key, &known))
        return known.get_ptr();

    rt_string path;
    if (!get_fontfile(name.c_str(), &path, bold, italic))
    {
        log_error("can't find font file '%s'\n", name.c_str());
        m_face_entities.add(m_key, smart_ptr<face_entity>());
        return nullptr;
    }
    // Different names or styles can lead to one file. They then share the open face and its glyph
    // cache, and this scan runs only for a key not seen before.
    for (auto it = m_face_entities.begin(); it != m_face_entities.end(); ++it)
    {
        face_entity* entity = it.get_value().get_ptr();
        if (entity && entity->get_path() == path)
        {
            m_face_entities.add(m_key, it.get_value());
            return entity;
        }
    }

    FT_Face face = nullptr;
    std::unique_ptr<membuf> data;
    if (m_memory_faces)
    {
        rt_file in(path.c_str(), "rb");
        if (in.get_error() == rt_file::NO_ERROR && in.go_to_end() == rt_file::NO_ERROR)
        {
            const int length = in.get_position();
            in.set_position(0);
            data = std::make_unique<membuf>();
            // A short read or a failed resize leaves face null and ends in the error branch below.
            if (length > 0 && data->resize(length) && in.read_bytes(data->data(), length) == length)
                FT_New_Memory_Face(m_library, static_cast<const FT_Byte*>(data->data()), length, 0, &face);
        }
    }
    else
        FT_New_Face(m_library, path.c_str(), 0, &face);
    if (!face)
    {
        log_error("some error opening font '%s'\n", path.c_str());
        // Nothing is stored under the key here, so the next request tries the file again, unlike a
        // name that has no file.
        return nullptr;
    }
    smart_ptr<face_entity> entity(new face_entity(path, std::move(data), face));
    m_face_entities.add(m_key, entity);
    return entity.get_ptr();
}

bitmap_info* glyph_provider::get_char_image(std::uint16_t code, const rt_string& name, bool bold, bool italic,
                                            int size, rect* bounds, float* advance)
{
    face_entity* entity = get_face_entity(name, bold, italic);
    const int pixels = scaled_pixels(size, m_scale);
    // The size limit comes from the key below, which has 16 bits for the size.
    if (!entity || size <= 0 || size > 0xFFFF || pixels == 0)
        return nullptr;
    // Code 65 at size 12 gives 12 * 65536 + 65 = 786497. The face itself is not in the key because
    // each face has its own map.
    const std::uint32_t key = code | static_cast<std::uint32_t>(size) << 16;
    glyph_entity* known = nullptr;
    if (!entity->m_glyphs.get(key, &known))
    {
        FT_Face face = entity->get_face();
        if (FT_Set_Pixel_Sizes(face, 0, pixels))
            return nullptr;
        auto made = std::make_unique<glyph_entity>();
        // This refers to the face's glyph slot, which FT_Load_Char refills, so the values are
        // valid only after the load in either branch.
        const FT_Glyph_Metrics& metrics = face->glyph->metrics;
        float u = 0;
        float v = 0;
        if (m_atlas)
        {
            // Loads the metrics without rendering; the pixels are drawn later by add_glyph_region.
            if (FT_Load_Char(face, code, FT_LOAD_DEFAULT))
                return nullptr;
            // Metrics are in 1/64 pixel. A width of 640 is 10 pixels and asks for 11; if the
            // requirement rounds that to 16, the glyph covers 10/16 = 0.625 of the cell.
            int w = static_cast<int>(metrics.width / 64 + 1);
            int h = static_cast<int>(metrics.height / 64 + 1);
            texture_cache::get_region_size_requirement(&w, &h);
            u = static_cast<float>(metrics.width / 64) / static_cast<float>(w);
            v = static_cast<float>(metrics.height / 64) / static_cast<float>(h);
        }
        else
        {
            if (FT_Load_Char(face, code, FT_LOAD_RENDER))
                return nullptr;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            // FreeType uses a negative pitch for bitmaps stored bottom up; the size needs its
            // magnitude, while the row copy below keeps the sign.
            const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
            const int width = next_power_of_two(pitch, 4);
            const int height = bitmap.rows <= 1 ? 1 : next_power_of_two(static_cast<int>(bitmap.rows), 1);
            image_alpha* image = create_alpha(width, height);
            if (!image)
                return nullptr;
            std::memset(image->m_data, 0,
                        static_cast<std::size_t>(image->m_pitch) * static_cast<std::size_t>(height));
            // Only the glyph's own width is copied, so the padding stays zero. A blank glyph may
            // have no buffer and leaves the image empty.
            for (unsigned row = 0; row < bitmap.rows && bitmap.buffer; ++row)
                std::memcpy(image->m_data + static_cast<std::size_t>(row) * image->m_pitch,
                            bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch, bitmap.width);
            made->m_image = render::create_bitmap_info_alpha(width, height, image->m_data);
            delete image;
            u = static_cast<float>(bitmap.width) / static_cast<float>(width);
            v = static_cast<float>(bitmap.rows) / static_cast<float>(height);
        }
        // The bearing becomes a fraction of the glyph and then, times u, of the cell: bearing 64
        // of width 640 is 0.1, times 0.625 is 0.0625, one pixel of 16. Blank glyphs have zero
        // width or height, so the division is skipped.
        const float ox = metrics.width > 0 ? static_cast<float>(metrics.horiBearingX) / metrics.width : 0.0f;
        const float oy =
            metrics.height > 0 ? static_cast<float>(metrics.horiBearingY) / metrics.height : 0.0f;
        made->m_bounds = rect{-(u * ox), u, oy * v, v};
        // Converts 1/64 pixels to a 1024-unit em: at scale 1 and size 32, an advance of 16 pixels
        // is 1024, and 1024 * 16 / 32 = 512, half an em.
        made->m_advance = static_cast<float>(metrics.horiAdvance) * 16.0f / static_cast<float>(size);
        // Ownership passes to the face's map, whose entries are deleted with the face.
        known = made.release();
        entity->m_glyphs.add(key, known);
    }
    *bounds = known->m_bounds;
    *advance = known->m_advance;
    // With an atlas, glyphs share this one bitmap, and the cell has to be asked for through
    // get_glyph_region.
    return m_atlas ? m_atlas->get_bitmap() : known->m_image.get_ptr();
}

// ---- glyph_texture_cache

glyph_texture_cache::glyph_texture_cache(int width, int height, glyph_provider* provider)
    : texture_cache(width, height, 1, false), m_provider(provider)
{
}

// Lookup and insertion both build their key here, so a value that changes the drawn pixels has to
// be part of it. Glow 2 with blur 3 by 4 packs into word 2 as 0x030402.
texture_cache::key glyph_texture_cache::make_key(std::uint16_t code, const void* font_identity, int size,
                                                 const filter_info& filter)
{
    key k;
    k.m_words[0] = font_identity ? static_cast<const face_entity*>(font_identity)->get_serial() : 0;
    k.m_words[1] = code | (static_cast<std::uint32_t>(size) & 0xFF) << 16;
    k.m_words[2] = filter.m_glow | static_cast<std::uint32_t>(filter.m_blur_y) << 8 |
                   static_cast<std::uint32_t>(filter.m_blur_x) << 16;
    // The whole size, so sizes that share their low byte keep their cells.
    k.m_words[3] = static_cast<std::uint32_t>(size);
    return k;
}

// Tries ever harder to find room: a free cell, then one already used, then an emptied atlas. A
// glyph that cannot be drawn at all fails at once, without disturbing other cells.
bool glyph_texture_cache::get_glyph_region(std::uint16_t code, void* font_identity, int size,
                                           const filter_info& filter, rect* out)
{
    const key k = make_key(code, font_identity, size, filter);
    region* r = find(k);
    if (!r)
    {
        add_result added = add_glyph_region(code, font_identity, size, filter, false);
        if (added == NO_ROOM)
        {
            // Queued quads may still sample the cells about to be reused.
            if (render_handler* handler = get_render_handler())
                handler->flush();
            added = add_glyph_region(code, font_identity, size, filter, true);
            if (added == NO_ROOM)
            {
                // Emptying the atlas drops the other glyphs too, and they are drawn again when
                // next asked for. If there is still no room, the function returns false.
                reset();
                added = add_glyph_region(code, font_identity, size, filter, false);
            }
        }
        if (added != ADDED)
            return false;
        r = find(k);
        if (!r)
            return false;
    }
    int x = 0;
    int y = 0;
    // Regions are measured in blocks of 16 pixels: a region 2 blocks wide at x 32 gives 32 and 64
    // as its left and right edges.
    get_region_position(r, &x, &y);
    *out = rect{static_cast<float>(x), static_cast<float>(x + 16 * r->m_width), static_cast<float>(y),
                static_cast<float>(y + 16 * r->m_height)};
    return true;
}

// NO_ROOM invites another try with a different way of finding a cell, while NOT_DRAWN is final.
// The glyph is rendered before a region is taken, so a failed load uses up no space.
glyph_texture_cache::add_result glyph_texture_cache::add_glyph_region(std::uint16_t code, void* font_identity,
                                                                      int size, const filter_info& filter,
                                                                      bool take_used)
{
    auto* entity = static_cast<face_entity*>(font_identity);
    bitmap_info* bitmap = get_bitmap();
    const int pixels = scaled_pixels(size, m_provider->get_scale());
    if (!entity || !bitmap || pixels == 0)
        return NOT_DRAWN;
    // The lock is taken with the first glyph and kept for the following ones. The atlas is cleared
    // only while no region is in use, since clearing it later would wipe live glyphs.
    if (!m_locked_pixels)
    {
        m_locked_pixels = bitmap->lock();
        if (!m_locked_pixels)
            return NOT_DRAWN;
        if (get_used_count() == 0)
            std::memset(m_locked_pixels, 0,
                        static_cast<std::size_t>(get_width()) * static_cast<std::size_t>(get_height()) *
                            static_cast<std::size_t>(get_bytes_per_pixel()));
    }
    FT_Face face = entity->get_face();
    // The size is set each time because get_char_image may have left the shared face at another
    // one.
    if (FT_Set_Pixel_Sizes(face, 0, pixels) || FT_Load_Char(face, code, FT_LOAD_RENDER))
        return NOT_DRAWN;

    FT_Bitmap* source = &face->glyph->bitmap;
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    // Frees the converted bitmap on every way out. FT_Bitmap_Init above makes that valid even when
    // no conversion took place.
    struct converted_guard
    {
        FT_Library library;
        FT_Bitmap* bitmap;
        ~converted_guard() { FT_Bitmap_Done(library, bitmap); }
    } guard{m_provider->get_library(), &converted};
    if (source->pixel_mode == FT_PIXEL_MODE_MONO)
    {
        if (FT_Bitmap_Convert(m_provider->get_library(), source, &converted, 1))
            return NOT_DRAWN;
        const std::size_t bytes =
            static_cast<std::size_t>(converted.rows) * static_cast<std::size_t>(converted.pitch);
        // The conversion gives one byte per pixel holding 0 or 1; negating in a byte turns 1 into
        // 255 and keeps 0.
        for (std::size_t k = 0; k < bytes; ++k)
            converted.buffer[k] = static_cast<std::uint8_t>(-converted.buffer[k]);
        source = &converted;
    }
    if (source->pitch < 0)
        return NOT_DRAWN;

    const float scale = m_provider->get_scale();
    // Filter sizes grow with the same scale as the glyph, so a glow keeps its proportion to the
    // letter.
    const int glow = clamp_to_byte(filter.m_glow * scale);
    const int blur_x = clamp_to_byte(filter.m_blur_x * scale);
    const int blur_y = clamp_to_byte(filter.m_blur_y * scale);
    // The extra column and row stay empty between neighbouring cells. With pitch 10, 12 rows and
    // glow 2, the request is 15 by 17. A glow takes precedence: blur is ignored when both are set.
    int w = source->pitch + 1;
    int h = static_cast<int>(source->rows) + 1;
    if (glow)
    {
        w += 2 * glow;
        h += 2 * glow;
    }
    else
    {
        w += 2 * blur_x;
        h += 2 * blur_y;
    }
    get_region_size_requirement(&w, &h);
    region* r = take_used ? find_used_region(w, h) : find_available_region(w, h);
    if (!r)
        return NO_ROOM;
    r->m_timestamp = next_timestamp();
    // No path below returns early, so a region entered under its key also gets its pixels.
    add(make_key(code, font_identity, size, filter), r);

    int cell_x = 0;
    int cell_y = 0;
    get_region_position(r, &cell_x, &cell_y);
    const int bpp = get_bytes_per_pixel();
    const std::size_t stride = static_cast<std::size_t>(get_width()) * bpp;
    // In a one-byte atlas 256 wide, the cell at 32, 16 starts at byte 16 * 256 + 32 = 4128.
    std::uint8_t* cell =
        m_locked_pixels + static_cast<std::size_t>(cell_y) * stride + static_cast<std::size_t>(cell_x) * bpp;
    const int cell_w = 16 * r->m_width;
    const int cell_h = 16 * r->m_height;
    // A reused cell still holds its former glyph, and the new one may be smaller.
    for (int row = 0; row < cell_h; ++row)
        std::memset(cell + row * stride, 0, static_cast<std::size_t>(cell_w) * bpp);

    const std::uint8_t* src = source->buffer;
    int src_w = static_cast<int>(source->width);
    int src_h = static_cast<int>(source->rows);
    int src_stride = source->pitch;
    if (glow)
    {
        m_scratch.resize(w * h);
        std::memset(m_scratch.data(), 0, static_cast<std::size_t>(w) * h);
        const float span = 2.0f * glow;
        // Stamps the glyph once per offset around its place, weaker with distance. For glow 2 the
        // offsets run from 3 down to -2 on both axes.
        for (int dy = glow + 1; dy >= -glow; --dy)
        {
            for (int dx = glow + 1; dx >= -glow; --dx)
            {
                // Distance is the sum of both offsets, not a straight line. With glow 2 the span
                // is 4, so one step away gives 3/4 * 255, cut to 191, as the first table index;
                // from 4 steps on it is 0. The second lookup reshapes the falloff once more.
                const int distance = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
                const std::uint8_t once = sqrt_table[clamp_to_byte((span - distance) / span * 255.0f)];
                const float weight = sqrt_table[once] / 255.0f;
                for (int row = 0; row < src_h; ++row)
                {
                    const int ty = glow + dy + row;
                    if (ty < 0 || ty >= h)
                        continue;
                    for (int col = 0; col < src_w; ++col)
                    {
                        const int tx = glow + dx + col;
                        if (tx < 0 || tx >= w)
                            continue;
                        const std::uint8_t value = clamp_to_byte(src[row * src_stride + col] * weight);
                        std::uint8_t& pixel = m_scratch[ty * w + tx];
                        // Keeps the strongest stamp instead of adding them, so the order of the
                        // offsets does not matter and overlaps cannot overflow a byte.
                        if (value > pixel)
                            pixel = value;
                    }
                }
            }
        }
        src = m_scratch.data();
        // Leaves out the last column and row, so the cell keeps its empty edge; the stride is
        // still the full width.
        src_w = w - 1;
        src_h = h - 1;
        src_stride = w;
    }
    else if (blur_x || blur_y)
    {
        // Two planes of the cell's size: the glyph placed inside its margins,
        // then blurred into the other.
        const int plane = w * h;
        m_scratch.resize(2 * plane);
        std::memset(m_scratch.data(), 0, static_cast<std::size_t>(2 * plane));
        filter_engine::raster glyph_raster;
        glyph_raster.m_data = const_cast<std::uint8_t*>(src);
        glyph_raster.m_width = src_w;
        glyph_raster.m_height = src_h;
        glyph_raster.m_pitch = src_stride;
        filter_engine::params blur;
        blur.m_source.m_data = m_scratch.data();
        blur.m_source.m_width = w - 1;
        blur.m_source.m_height = h - 1;
        blur.m_source.m_pitch = w;
        // Both planes have the same shape, so the copy needs only its data pointer moved to the
        // second one.
        blur.m_destination = blur.m_source;
        blur.m_destination.m_data = m_scratch.data() + plane;
        filter_engine::raster placed = blur.m_source;
        // Shifts the glyph by one blur radius, leaving the blur room to spread on the left and top
        // as well.
        placed.m_x = blur_x;
        placed.m_y = blur_y;
        filter_engine::copy(glyph_raster, placed);
        flint::filter record;
        record.m_id = 1;
        record.m_blur_x = static_cast<float>(blur_x);
        record.m_blur_y = static_cast<float>(blur_y);
        blur.m_filter = &record;
        filter_engine::apply(blur);
        src = blur.m_destination.m_data;
        src_w = w - 1;
        src_h = h - 1;
        src_stride = w;
    }

    // Limits the copy to the region actually received, so it cannot write into a neighbouring
    // cell.
    const int copy_w = src_w < cell_w ? src_w : cell_w;
    const int copy_h = src_h < cell_h ? src_h : cell_h;
    // A blank glyph can have no pixels; its cleared cell still counts as added, so it is found
    // next time instead of being drawn again.
    for (int row = 0; row < copy_h && src; ++row)
    {
        const std::uint8_t* from = src + static_cast<std::ptrdiff_t>(row) * src_stride;
        std::uint8_t* to = cell + row * stride;
        if (bpp == 1)
            std::memcpy(to, from, static_cast<std::size_t>(copy_w));
        else
            for (int col = 0; col < copy_w; ++col)
            {
                // In a four-byte atlas the colour is plain white and the coverage goes into the
                // last byte.
                to[col * 4 + 0] = 255;
                to[col * 4 + 1] = 255;
                to[col * 4 + 2] = 255;
                to[col * 4 + 3] = from[col];
            }
    }
    return ADDED;
}

// ---- player_context: the providers live and die with it.

player_context::player_context() = default;

player_context::~player_context()
{
    delete m_glyph_provider;
    delete m_bitmap_glyph_provider;
}

void player_context::set_bitmap_glyph_provider(bitmap_glyph_provider* provider)
{
    // Setting the same provider again must do nothing, as the delete below would free the very
    // object being installed.
    if (provider == m_bitmap_glyph_provider)
        return;
    delete m_bitmap_glyph_provider;
    m_bitmap_glyph_provider = provider;
    // A new atlas is told its context and which atlas it is. Null is allowed and just removes the
    // provider.
    if (provider && provider->get_texture_cache())
        provider->get_texture_cache()->set_context(this, texture_cache::BITMAP_GLYPH_ATLAS);
}

void player_context::set_glyph_provider(glyph_provider* provider)
{
    if (provider == m_glyph_provider)
        return;
    // Deleting the old provider closes its faces and library, so face pointers obtained from it
    // must no longer be used.
    delete m_glyph_provider;
    m_glyph_provider = provider;
    if (provider && provider->get_texture_cache())
        provider->get_texture_cache()->set_context(this, texture_cache::GLYPH_ATLAS);
}

} // namespace flint
