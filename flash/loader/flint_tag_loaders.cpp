// The table of tag loaders and the loaders of the simple tags, the
// definition hand-offs and the bitmap tags.
#include "flash/base/image.h"
#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_button_def.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/player/flint_render.h"
#include "flash/script/abc/flint_abc.h"
#include "flash/shape/flint_morph2.h"
#include "flash/text/flint_edit_text.h"
#include "flash/text/flint_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace flint
{

namespace
{

// Subtracts in 64 bits and turns a position beyond the tag's end into 0, so callers can use the
// result as a size.
int bytes_left(stream* in)
{
    const long long left = static_cast<long long>(in->get_tag_end_position()) - in->get_position();
    return left > 0 ? static_cast<int>(left) : 0;
}

void end_loader(stream*, int, movie_definition_sub*) {}

// Serves four shape tags; the type is passed on so that read can tell their layouts apart. The id
// comes first in the body, and the shape is added to the movie only after it has been read. The
// morph, font and button loaders below follow the same order.
void define_shape_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    shape_character_def* shape = new shape_character_def(def->get_player());
    shape->set_id(id);
    shape->read(in, tag_type, true, def);
    def->add_character(id, shape);
}

void define_shape_morph_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    morph2_character_def* morph = new morph2_character_def(def->get_player());
    morph->set_id(id);
    morph->read(in, tag_type, true, def);
    def->add_character(id, morph);
}

void define_font_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    font* f = new font(def->get_player());
    f->set_id(id);
    f->read(in, tag_type, def);
    def->add_font(id, f);
}

void button_character_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    button_character_definition* button = new button_character_definition();
    button->set_id(id);
    button->read(in, tag_type, def);
    def->add_character(id, button);
}

// The button has to be defined earlier in the movie. Its own read method takes this tag too and
// knows it by the tag type.
void button_sound_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    // Only a button takes sounds; any other definition is left alone.
    if (button_character_definition* button = button_character_definition::from(def->get_character_def(id)))
        button->read(in, tag_type, def);
    else
        log_msg("DefineButtonSound: character %d is no button; tag skipped\n", id);
}

void sprite_loader(stream* in, int, movie_definition_sub* def)
{
    const int id = in->read_u16();
    // A sprite refuses definitions, so a sprite inside a sprite is refused
    // with the sprite's message before its timeline is read: nesting the
    // file builds never turns into nested reading.
    if (cast_to<sprite_definition>(static_cast<character_def*>(def)))
    {
        def->add_character(id, nullptr);
        return;
    }
    sprite_definition* sprite = new sprite_definition(def);
    sprite->set_id(id);
    sprite->read(in);
    def->add_character(id, sprite);
}

void null_loader(stream*, int, movie_definition_sub*) {}

// The tag carries no data, so the body and length are ignored. It is registered with a null stream
// loader, which makes this its only entry here.
bool show_frame_in_place(const std::uint8_t*, int, int, movie_definition_sub* def)
{
    def->show_frame();
    return true;
}

void set_background_color_loader(stream* in, int, movie_definition_sub* def)
{
    set_background_color* tag = new set_background_color();
    tag->read(in);
    def->add_execute_tag(tag);
}

void frame_label_loader(stream* in, int, movie_definition_sub* def)
{
    rt_string label;
    in->read_string(&label);
    def->add_frame_name(label.c_str());
}

// Handles two tags. Type 59 puts a sprite id before the code, which has to be read before the rest
// of the tag is taken as code, and its actions are filed as that sprite's init actions. Type 12 is
// code from the first byte and becomes a tag of the current frame.
void do_action_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    do_action_tag* tag = new do_action_tag();
    if (tag_type == 59)
        tag->m_sprite_id = in->read_u16();
    tag->m_actions = new action_bytes();
    read_tag_rest(in, &tag->m_actions->m_code);
    if (tag_type == 59)
        def->add_init_action(tag->m_sprite_id, tag);
    else
        def->add_execute_tag(tag);
}

// A DoAction whose bytes the window holds: its code is the whole body.
bool do_action_in_place(const std::uint8_t* body, int length, int, movie_definition_sub* def)
{
    // Registered for type 12 alone, so there is no sprite id to strip from the front of the body.
    do_action_tag* tag = new do_action_tag();
    tag->m_actions = new action_bytes();
    tag->m_actions->m_code.append(body, length);
    def->add_execute_tag(tag);
    return true;
}

// Resolves each id against fonts, characters, bitmaps and sounds in that order and exports the
// first match under the given name. Resources must therefore be defined before the tag that
// exports them. An id found nowhere is logged and the loop goes on with the next pair.
void export_loader(stream* in, int, movie_definition_sub* def)
{
    const int count = in->read_u16();
    rt_string name;
    // The position test ends the loop when the declared count is larger than the tag can hold.
    for (int k = 0; k < count && in->get_position() < in->get_tag_end_position(); ++k)
    {
        const int id = in->read_u16();
        in->read_string(&name);
        if (font* f = def->get_font(id))
            def->export_resource(name.c_str(), f);
        else if (character_def* c = def->get_character_def(id))
            def->export_resource(name.c_str(), c);
        else if (bitmap_character_def* b = def->get_bitmap_character(id))
        {
            def->export_resource(name.c_str(), b);
            // Bitmaps alone take this extra step, which also hands the exported name and the
            // bitmap to the substitution hook.
            substitute_bitmap_character(name.c_str(), b);
        }
        else if (sound_sample* s = def->get_sound_sample(id))
            def->export_resource(name.c_str(), s);
        else
            log_error("export error: don't know how to export resource '%s'\n", name.c_str());
    }
}

// The import hook: a host that can load movies by URL answers with the
// source's definition (held by the host) or null.
import_resolver s_import_resolver = nullptr;

// Asks the host's resolver for the movie behind the URL and adds that movie's exports to this one
// under the ids listed here. With no resolver, or when it answers null, the failure is logged and
// the list is left unread.
void import_loader(stream* in, int, movie_definition_sub* def)
{
    rt_string url;
    in->read_string(&url);
    const int count = in->read_u16();
    movie_definition_sub* source = s_import_resolver ? s_import_resolver(url.c_str()) : nullptr;
    if (!source)
    {
        log_error("can't import movie from url %s\n", url.c_str());
        return;
    }
    rt_string name;
    for (int k = 0; k < count && in->get_position() < in->get_tag_end_position(); ++k)
    {
        const int id = in->read_u16();
        in->read_string(&name);
        character_def* res = source->get_exported_resource(name.c_str());
        // A name the source does not export is passed over without a message, and its id stays
        // undefined.
        if (!res)
            continue;
        // Fonts have a table of their own, which the export and font tag loaders search through
        // get_font; other resources are added as characters.
        if (font* f = cast_to<font>(res))
            def->add_font(id, f);
        else
            def->add_character(id, res);
    }
}

void define_enable_debugger_loader(stream* in, int tag_type, movie_definition_sub*)
{
    // Type 64 has a 16-bit field before the string that type 58 lacks; without this read the
    // string would start two bytes early.
    if (tag_type == 64)
        in->read_u16();
    rt_string text;
    in->read_string(&text);
}

void define_video_loader(stream* in, int, movie_definition_sub*)
{
    in->read_u16();
}

void video_loader(stream* in, int, movie_definition_sub* def)
{
    def->get_character_def(in->read_u16());
}

void define_debug_id_loader(stream* in, int, movie_definition_sub* def)
{
    // Only a whole movie has room for the id. For any other definition the 16 bytes stay unread.
    if (movie_def_impl* movie = cast_to<movie_def_impl>(static_cast<character_def*>(def)))
        in->read_bytes(movie->m_debug_id, 16);
}

void define_tabindex_loader(stream* in, int, movie_definition_sub*)
{
    in->read_u16();
    in->read_u16();
}

void define_file_attribute_loader(stream* in, int, movie_definition_sub* def)
{
    // Bit 3 marks ActionScript 3 and bit 4 metadata: a value of 0x08 sets the script flag alone,
    // 0x18 sets both.
    const int flags = in->read_u8();
    // Takes the other 24 bits of the 32-bit field, which are ignored.
    in->read_uint(24);
    def->m_file_attribute_metadata = (flags & 0x10) != 0;
    def->m_file_attribute_as3 = (flags & 0x08) != 0;
    def->m_file_attribute_metadata_2 = (flags & 0x10) != 0;
}

void symbol_class_loader(stream* in, int, movie_definition_sub* def)
{
    const int count = in->read_u16();
    rt_string name;
    // As with exports, the tag's end limits a count that claims too many pairs.
    for (int k = 0; k < count && in->get_position() < in->get_tag_end_position(); ++k)
    {
        const int id = in->read_u16();
        in->read_string(&name);
        def->add_symbol_class(id, name);
    }
}

// The script block of an ActionScript 3 movie; a later block replaces an
// earlier one.
void define_abc_loader(stream* in, int, movie_definition_sub* def)
{
    in->read_u32(); // flags
    rt_string name;
    in->read_string(&name);
    // The smart pointer holds the block while it is being read and until the movie has been given
    // it.
    smart_ptr<abc_def> block = new abc_def(def->get_player());
    block->read(in);
    def->add_abc(name, block.get_ptr());
}

void define_metadata_loader(stream* in, int, movie_definition_sub*)
{
    rt_string text;
    in->read_string(&text);
}

// Reads two lists one after the other: scenes as frame offset and name, then labels as frame
// number and name. Numbers are of variable length, so the second list can only be found by reading
// the first to its end.
void define_scene_loader(stream* in, int, movie_definition_sub* def)
{
    rt_string name;
    const std::uint32_t scenes = in->read_vu32();
    // The count can be any 32-bit value; the position test keeps a huge one from looping long
    // after the data has ended.
    for (std::uint32_t k = 0; k < scenes && in->get_position() < in->get_tag_end_position(); ++k)
    {
        const int offset = static_cast<int>(in->read_vu32());
        in->read_string(&name);
        def->add_scene(offset, name);
    }
    const std::uint32_t labels = in->read_vu32();
    for (std::uint32_t k = 0; k < labels && in->get_position() < in->get_tag_end_position(); ++k)
    {
        const int frame = static_cast<int>(in->read_vu32());
        in->read_string(&name);
        def->add_frame_label(frame, name);
    }
}

// Renames a font defined earlier. Both strings are read, but the second is dropped, and an unknown
// id is passed over silently.
void define_font_name(stream* in, int, movie_definition_sub* def)
{
    const int id = in->read_u16();
    rt_string name;
    rt_string notice;
    in->read_string(&name);
    in->read_string(&notice);
    if (font* f = def->get_font(id))
    {
        f->m_name = name;
        // Both style flags are cleared along with the rename, whatever they held before.
        f->m_is_bold = false;
        f->m_is_italic = false;
    }
}

void define_font_info_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    // The tag only adds to an existing font, so the font has to come earlier in the movie;
    // otherwise the tag is logged and skipped. The alignment zone loader below works the same way.
    if (font* f = def->get_font(id))
        f->read_font_info(in, tag_type);
    else
        log_msg("define_font_info_loader: can't find font w/ id %d\n", id);
}

void define_font_alignzones(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    if (font* f = def->get_font(id))
        f->read_font_alignzones(in, tag_type);
    else
        log_msg("define_font_alignzones: can't find font w/ id %d\n", id);
}

void define_csm_textsetting_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    // The id may name any kind of character, and each decides through its own csm_textsetting what
    // to do with the tag. An unknown id is ignored.
    if (character_def* c = def->get_character_def(in->read_u16()))
        c->csm_textsetting(in, tag_type);
}

// Opens the movie's streamed sound: the handler is asked for a sample with no data yet, and
// sound_stream_block_loader appends to it block by block. Handle and format are kept in the
// definition because the blocks repeat neither.
void sound_stream_head_loader(stream* in, int, movie_definition_sub* def)
{
    // The first byte is skipped. The next one holds the format in 4 bits, the rate in 2, the
    // sample size in 1 and stereo in 1.
    in->read_u8();
    const int format = static_cast<int>(in->read_uint(4));
    const int rate = static_cast<int>(in->read_uint(2));
    in->read_uint(1);
    const bool stereo = in->read_bool();
    const int samples = in->read_u16();
    // Only MP3 streams carry this extra 16-bit field.
    if (format == sound_handler::FORMAT_MP3)
        in->read_s16();
    if (sound_handler* handler = get_sound_handler())
    {
        // A second head replaces the first: its sound is released.
        if (def->m_stream_sound_handle >= 0)
            handler->release_sample(def->m_stream_sound_handle);
        def->m_stream_sound_handle = handler->make_sample(nullptr, 0, samples, format, get_sample_rate(rate), stereo);
        def->m_stream_sound_format = format;
    }
}

void sound_stream_block_loader(stream* in, int, movie_definition_sub* def)
{
    // A negative handle means that no stream was opened, and the block is skipped whole.
    if (def->m_stream_sound_handle < 0)
        return;
    // −1 stands for not yet set, so only the first block records the frame at which the stream
    // begins. This happens even when that block turns out to be empty.
    if (def->m_stream_sound_start_frame == -1)
        def->m_stream_sound_start_frame = def->get_loading_frame();
    if (def->m_stream_sound_format == sound_handler::FORMAT_MP3)
    {
        // An MP3 block starts with two 16-bit fields that are not sound data. They are taken off
        // here so that only the MP3 bytes reach the handler.
        in->read_u16();
        in->read_s16();
    }
    membuf data;
    if (read_tag_rest(in, &data) <= 0)
        return;
    if (sound_handler* handler = get_sound_handler())
        handler->append_stream_data(def->m_stream_sound_handle, data.data(), data.size());
}

// Tag 200: an image file in one of the engine's formats, stored or zlib.
void define_native_image_loader(stream* in, int, movie_definition_sub* def)
{
    const int id = in->read_u16();
    const int width = in->read_u16();
    const int height = in->read_u16();
    const bool compressed = in->read_u8() != 0;
    const std::uint32_t length = in->read_u32();
    // Taken after the header has been read, so it counts only the image data and can bound both
    // ways of reading it.
    const int left = bytes_left(in);
    membuf buffer;
    // Stored data cannot be longer than the tag; inflated data is capped.
    const bool fits = compressed ? length <= static_cast<std::uint32_t>(k_max_decoded_bytes)
                                 : length <= static_cast<std::uint32_t>(left);
    // The data comes out of the movie's image budget like every other
    // image's: taken as declared before a byte is inflated, and what the
    // data did not fill given back.
    if (!fits)
        log_error("native image %d: length %u does not fit its tag; image left empty\n", id, length);
    else if (!def->reserve_decoded_bytes(length))
        log_error("native image %d: the movie's images already hold %lld bytes; image left empty\n", id,
                  k_max_movie_decoded_bytes);
    else
    {
        if (compressed)
            inflate_wrapper(in->get_underlying_stream(), &buffer, static_cast<int>(length), left);
        else if (read_tag_rest(in, &buffer, static_cast<int>(length)) < static_cast<int>(length))
        {
            log_error("native image %d: the file ends inside its data; image left empty\n", id);
            // Emptying the buffer drops the partial image and makes the release below give back
            // the whole reservation.
            buffer.resize(0);
        }
        // If 1000 bytes were declared and 600 arrived, 400 return to the budget; a failed read
        // returns all 1000.
        def->release_decoded_bytes(static_cast<long long>(length) - buffer.size());
    }
    // Runs on the failure paths too, with an empty buffer, so the id names a bitmap whatever
    // happened to the data.
    bitmap_info* info = render::create_bitmap_info_native(width, height, &buffer);
    bitmap_character* bitmap = new bitmap_character(info);
    bitmap->set_id(id);
    def->add_bitmap_character(id, bitmap);
}

// Registers a bitmap without pixels, so that later tags can still find the id. With sized set it
// reports the declared width and height, otherwise the dimensions are left as create_empty made
// them.
void add_empty_bitmap(movie_definition_sub* def, int id, int width, int height, bool sized)
{
    bitmap_info* info = bitmap_info::create_empty();
    if (sized)
        info->set_dimension(width, height);
    bitmap_character* bitmap = new bitmap_character(info);
    bitmap->set_id(id);
    def->add_bitmap_character(id, bitmap);
}

// Decodes nothing: each JPEG tag ends as an empty bitmap of no set size under its id. The log
// message appears only when the movie asks for bitmaps to be created, which is the value 0.
void define_bits_jpeg_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    // Type 35 has one more 32-bit field after the id.
    if (tag_type == 35)
        in->read_u32();
    if (def->get_create_bitmaps() == 0)
    {
        if (tag_type == 35)
            log_msg("flint is not linked to jpeglib/zlib -- can't load jpeg/zipped image data!\n");
        else
            log_msg("flint is not linked to jpeglib -- can't load jpeg image data!\n");
    }
    add_empty_bitmap(def, id, 0, 0, false);
}

void jpeg_tables_loader(stream*, int, movie_definition_sub*) {}

// Reads the header, reserves the image's size in the movie's budget and leaves the pixels to
// decode_lossless. Whatever goes wrong, the id still gets a bitmap, empty but with the declared
// dimensions. Type 36 has alpha and counts 4 bytes a pixel, the other type 3.
void define_bits_lossless_2_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    const int id = in->read_u16();
    const int format = in->read_u8();
    const int width = in->read_u16();
    const int height = in->read_u16();
    // Any value but 0 means that bitmaps are not wanted, so the data is neither inflated nor
    // charged to the budget.
    if (def->get_create_bitmaps() != 0)
    {
        add_empty_bitmap(def, id, 0, 0, false);
        return;
    }
    const int left = bytes_left(in);
    bitmap_info* info = nullptr;
    // Computed in 64 bits, since two 16-bit dimensions multiplied by 4 can exceed an int. An image
    // of 100 × 50 with alpha counts 20000 bytes.
    const long long image_bytes = static_cast<long long>(width) * height * (tag_type == 36 ? 4 : 3);
    if (left > 0 && image_bytes <= k_max_decoded_bytes)
    {
        // Reserved before decoding, so an image over the budget costs no inflating. A failed
        // decode gives the amount back; a successful one keeps it reserved.
        if (!def->reserve_decoded_bytes(image_bytes))
            log_error("lossless bitmap %d: the movie's images already hold %lld bytes; bitmap left empty\n", id,
                      k_max_movie_decoded_bytes);
        else
        {
            info = decode_lossless(in, tag_type == 36, format, width, height, left);
            if (!info)
                def->release_decoded_bytes(image_bytes);
        }
    }
    if (!info)
    {
        add_empty_bitmap(def, id, width, height, true);
        return;
    }
    bitmap_character* bitmap = new bitmap_character(info);
    bitmap->set_id(id);
    def->add_bitmap_character(id, bitmap);
}

} // namespace

// Replaces the content of out with the rest of the tag, up to max_bytes, and returns the number of
// bytes stored. The result is smaller than asked when the file ends early or memory runs out, so a
// caller that needs an exact length has to compare. 40000 bytes are read as 16384, 16384 and 7232.
int read_tag_rest(stream* in, membuf* out, int max_bytes)
{
    out->resize(0);
    int left = bytes_left(in);
    if (left > max_bytes)
        left = max_bytes;
    // In chunks, straight into the buffer: a tag that claims more than the
    // file holds costs no more memory than the bytes that are there.
    constexpr int k_chunk = 16384;
    while (left > 0)
    {
        const int want = left < k_chunk ? left : k_chunk;
        const int old_size = out->size();
        // When the buffer cannot grow, the bytes read so far are kept and returned.
        if (!out->resize(old_size + want))
            break;
        const int got = in->read_bytes(static_cast<std::uint8_t*>(out->data()) + old_size, want);
        // Trims the buffer to what arrived, so its size never counts bytes that were not read.
        out->resize(old_size + got);
        if (got < want)
            break;
        left -= got;
    }
    return out->size();
}

// Affects import tags loaded from now on; null makes them fail with a log message.
void set_import_resolver(import_resolver resolver)
{
    s_import_resolver = resolver;
}

// Inflates a zlib stream from the file's current position into out and returns the number of bytes
// produced, which is also the size of out. Neither max_output nor max_input is exceeded. A damaged
// or short stream still returns what came out before the fault, so callers must compare the count
// with what they expected.
int inflate_wrapper(rt_file* in, membuf* out, int max_output, int max_input)
{
    out->resize(0);
    // Zeroed, because inflateInit reads the allocator and input fields; null allocators select
    // zlib's own.
    z_stream z{};
    int result = inflateInit(&z);
    if (result != Z_OK)
    {
        log_error("error: inflate_wrapper() inflateInit() returned %d\n", result);
        return 0;
    }
    // The output grows with what the data delivers, so a short tag that
    // declares a large size costs no more than it holds.
    const int first = max_output < (64 << 10) ? max_output : (64 << 10);
    if (max_output <= 0 || !out->resize(first))
    {
        inflateEnd(&z);
        return 0;
    }
    z.next_out = static_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(first);
    // The input is read in chunks that never pass the caller's bound, so
    // nothing beyond the tag is taken; the loop ends at the stream's end, an
    // error, a full output or input that has run out.
    std::uint8_t chunk[4096];
    int input_left = max_input;
    for (;;)
    {
        // A full buffer is doubled, from 64 KB to 128 KB and so on, up to max_output. The doubling
        // is done in 64 bits so that it cannot overflow before the minimum is taken.
        if (z.avail_out == 0)
        {
            const int used = out->size();
            if (used >= max_output)
                break;
            const int grown = static_cast<int>(std::min<long long>(2LL * used, max_output));
            if (!out->resize(grown))
                break;
            // Growing may move the buffer, so the output pointer is worked out again from its new
            // start.
            z.next_out = static_cast<Bytef*>(out->data()) + used;
            z.avail_out = static_cast<uInt>(grown - used);
        }
        // Input is fetched only once the last chunk is used up, as the refill overwrites the same
        // array. Bytes left in it when the loop ends are dropped, so the file can stand past the
        // end of the zlib stream, though not past max_input.
        if (z.avail_in == 0)
        {
            const int want = input_left < static_cast<int>(sizeof(chunk)) ? input_left : static_cast<int>(sizeof(chunk));
            const int got = want > 0 ? in->read_bytes(chunk, want) : 0;
            if (got <= 0)
                break;
            input_left -= got;
            z.next_in = chunk;
            z.avail_in = static_cast<uInt>(got);
        }
        result = inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
            break;
        // Both sides have room at this point, so anything but Z_OK is a real failure, including a
        // stream that asks for a preset dictionary.
        if (result != Z_OK)
        {
            log_error("error: inflate_wrapper() inflate() returned %d\n", result);
            break;
        }
    }
    const int produced = static_cast<int>(z.total_out);
    // Cuts off the part of the last growth that was not filled.
    out->resize(produced);
    result = inflateEnd(&z);
    if (result != Z_OK)
        log_error("error: inflate_wrapper() inflateEnd() return %d\n", result);
    return produced;
}

// Inflates the pixel data, checks its length against the declared size and converts it row by row
// to RGB or RGBA. Returns null on any failure, leaving the caller to release its reservation and
// supply an empty bitmap. left is the number of bytes remaining in the tag after the header that
// the caller has read.
bitmap_info* decode_lossless(stream* in, bool with_alpha, int format, int width, int height, int left)
{
    const long long pixels = static_cast<long long>(width) * height;
    // Refuses empty images and counts 4 bytes a pixel whatever the format, so the casts to int
    // further down cannot overflow.
    if (pixels <= 0 || pixels * 4 > k_max_decoded_bytes)
        return nullptr;
    int table_size = 0;
    if (format == 3)
    {
        // The byte stores the table size less one: 255 stands for 256 colours. It lies outside the
        // compressed data, so it is also taken off the input bound.
        table_size = in->read_u8() + 1;
        --left;
    }
    const int entry_bytes = with_alpha ? 4 : 3;
    long long row_bytes = 0;
    long long data_bytes = 0;
    switch (format)
    {
    case 3:
        // Rows of one-byte indexes are padded to a multiple of 4: a width of 5 takes 8 bytes. The
        // colour table precedes the rows in the same compressed block.
        row_bytes = (width + 3) & ~3LL;
        data_bytes = static_cast<long long>(table_size) * entry_bytes + row_bytes * height;
        break;
    case 4:
        // Two bytes a pixel with the same padding: a width of 3 needs 6 bytes and takes 8.
        row_bytes = (2LL * width + 3) & ~3LL;
        data_bytes = row_bytes * height;
        break;
    case 5:
        // Four bytes a pixel are a multiple of 4 already, so there is no padding.
        row_bytes = 4LL * width;
        data_bytes = row_bytes * height;
        break;
    default:
        log_error("lossless bitmap format %d is unknown; bitmap left empty\n", format);
        return nullptr;
    }
    // Checked again because the padding and the colour table can push the total over the limit
    // that the pixel count passed.
    if (data_bytes > k_max_decoded_bytes)
        return nullptr;
    membuf data;
    const int produced = inflate_wrapper(in->get_underlying_stream(), &data, static_cast<int>(data_bytes), left);
    if (produced <= 0)
        return nullptr;
    // The image may not be larger than its data: a few bytes that declare a
    // large size are refused. Only the last row's padding may be missing,
    // and reads as zero.
    const long long last_row_padding = row_bytes - static_cast<long long>(width) * (format == 3 ? 1 : format == 4 ? 2 : 4);
    // A 5 × 2 indexed image with two RGB colours needs 6 + 16 = 22 bytes. The last row has 3 bytes
    // of padding, so 19 are enough.
    if (produced < data_bytes - last_row_padding)
    {
        log_error("lossless bitmap data holds %d of its %lld bytes; bitmap left empty\n", produced, data_bytes);
        return nullptr;
    }
    const int old_size = data.size();
    if (!data.resize(static_cast<int>(data_bytes)))
        return nullptr;
    // Clears the bytes just added, which are at most the missing padding of the last row.
    std::memset(static_cast<std::uint8_t*>(data.data()) + old_size, 0, static_cast<std::size_t>(data_bytes - old_size));
    const std::uint8_t* src = static_cast<const std::uint8_t*>(data.data());

    image_base* image = with_alpha ? static_cast<image_base*>(create_rgba(width, height))
                                   : static_cast<image_base*>(create_rgb(width, height));
    if (!image)
        return nullptr;
    const int out_bytes = with_alpha ? 4 : 3;
    // One loop per format, row by row.
    if (format == 3)
    {
        // The colour of every index a byte can hold: past the table,
        // transparent black.
        std::uint8_t palette[256][4] = {};
        for (int k = 0; k < table_size; ++k)
        {
            const std::uint8_t* e = src + k * entry_bytes;
            palette[k][0] = e[0];
            palette[k][1] = e[1];
            palette[k][2] = e[2];
            palette[k][3] = with_alpha ? e[3] : 255;
        }
        // The indexes follow directly after the last colour of the table.
        const std::uint8_t* indexes = src + static_cast<std::ptrdiff_t>(table_size) * entry_bytes;
        // The step is the padded row length, not the width, so each row starts at its own first
        // index.
        for (int y = 0; y < height; ++y, indexes += row_bytes)
        {
            std::uint8_t* out = scanline(image, y);
            if (with_alpha)
                for (int x = 0; x < width; ++x, out += 4)
                    std::memcpy(out, palette[indexes[x]], 4);
            else
                for (int x = 0; x < width; ++x, out += 3)
                    std::memcpy(out, palette[indexes[x]], 3);
        }
    }
    else if (format == 4)
    {
        const std::uint8_t* row = src;
        for (int y = 0; y < height; ++y, row += row_bytes)
        {
            std::uint8_t* out = scanline(image, y);
            const std::uint8_t* p = row;
            for (int x = 0; x < width; ++x, p += 2, out += out_bytes)
            {
                const int v = p[0] | (p[1] << 8);
                out[0] = static_cast<std::uint8_t>((v >> 8) & 0xF8);
                out[1] = static_cast<std::uint8_t>((v >> 3) & 0xFC);
                out[2] = static_cast<std::uint8_t>((v << 3) & 0xF8);
                if (with_alpha)
                    out[3] = 255;
            }
        }
    }
    else
    {
        // Each source pixel is four bytes with the colours in the last three. Without alpha the
        // first byte is skipped.
        const std::uint8_t* row = src;
        for (int y = 0; y < height; ++y, row += row_bytes)
        {
            std::uint8_t* out = scanline(image, y);
            const std::uint8_t* p = row;
            if (!with_alpha)
                for (int x = 0; x < width; ++x, p += 4, out += 3)
                {
                    out[0] = p[1];
                    out[1] = p[2];
                    out[2] = p[3];
                }
            else
                for (int x = 0; x < width; ++x, p += 4, out += 4)
                {
                    // Premultiplied colour, divided back out.
                    const int a = p[0];
                    // A fully transparent pixel has no colour to recover, and dividing by its
                    // alpha would be a division by zero.
                    if (a == 0)
                    {
                        out[0] = out[1] = out[2] = out[3] = 0;
                        continue;
                    }
                    // With alpha 128 a stored 64 becomes 64 × 255 / 128 = 127, rounded down.
                    out[0] = static_cast<std::uint8_t>(p[1] * 255 / a);
                    out[1] = static_cast<std::uint8_t>(p[2] * 255 / a);
                    out[2] = static_cast<std::uint8_t>(p[3] * 255 / a);
                    out[3] = static_cast<std::uint8_t>(a);
                }
        }
    }
    bitmap_info* info = with_alpha ? render::create_bitmap_info_rgba(static_cast<image_rgba*>(image))
                                   : render::create_bitmap_info_rgb(static_cast<image_rgb*>(image));
    // The image belongs to this function and is freed once the bitmap info has been built from it.
    delete image;
    return info;
}

// Fills the loader registry the first time and returns at once when it is already set up, so it
// may be called before every load.
void ensure_loaders_registered()
{
    if (is_tag_loaders_initialized())
        return;
    // Maps tag types to loaders. Where several types share a loader, the type it is passed tells
    // them apart: 12 and 59 both reach do_action_loader, which branches on 59.
    const struct
    {
        int type;
        loader_function loader;
    } table[] = {
        {0, end_loader},
        {2, define_shape_loader},
        {22, define_shape_loader},
        {32, define_shape_loader},
        {83, define_shape_loader},
        {4, place_object_2_loader},
        {26, place_object_2_loader},
        {70, place_object_2_loader},
        {5, remove_object_2_loader},
        {28, remove_object_2_loader},
        {6, define_bits_jpeg_loader},
        {7, button_character_loader},
        {34, button_character_loader},
        {8, jpeg_tables_loader},
        {9, set_background_color_loader},
        {10, define_font_loader},
        {48, define_font_loader},
        {75, define_font_loader},
        {11, define_text_loader},
        {33, define_text_loader},
        {12, do_action_loader},
        {13, define_font_info_loader},
        {62, define_font_info_loader},
        {14, define_sound_loader},
        {15, start_sound_loader},
        {17, button_sound_loader},
        {18, sound_stream_head_loader},
        {45, sound_stream_head_loader},
        {19, sound_stream_block_loader},
        {20, define_bits_lossless_2_loader},
        {36, define_bits_lossless_2_loader},
        {21, define_bits_jpeg_loader},
        {24, null_loader},
        {35, define_bits_jpeg_loader},
        {37, define_edit_text_loader},
        {39, sprite_loader},
        {43, frame_label_loader},
        {46, define_shape_morph_loader},
        {84, define_shape_morph_loader},
        {56, export_loader},
        {57, import_loader},
        {58, define_enable_debugger_loader},
        {64, define_enable_debugger_loader},
        {59, do_action_loader},
        {60, define_video_loader},
        {61, video_loader},
        {63, define_debug_id_loader},
        {66, define_tabindex_loader},
        {69, define_file_attribute_loader},
        {73, define_font_alignzones},
        {74, define_csm_textsetting_loader},
        {76, symbol_class_loader},
        {77, define_metadata_loader},
        {82, define_abc_loader},
        {86, define_scene_loader},
        {88, define_font_name},
        {200, define_native_image_loader},
    };
    for (const auto& entry : table)
        register_tag_loader(entry.type, entry.loader);
    // The bulk of a timeline's tags, read in place when the window holds them.
    register_in_place_loader(1, nullptr, show_frame_in_place);
    // The stream loader is given again next to the in-place one. Type 59 is not listed here
    // because its body starts with a sprite id, which do_action_in_place does not expect.
    register_in_place_loader(12, do_action_loader, do_action_in_place);
    register_in_place_loader(26, place_object_2_loader, place_object_2::read_tag_in_place);
    register_in_place_loader(70, place_object_2_loader, place_object_2::read_tag_in_place);
}

// Serves types 5 and 28; read is given the type because the two differ in layout. The removal is
// stored as a frame tag and takes effect when the frame runs.
void remove_object_2_loader(stream* in, int tag_type, movie_definition_sub* def)
{
    remove_object_2* tag = new remove_object_2();
    tag->read(in, tag_type);
    def->add_execute_tag(tag);
}

} // namespace flint
