#include "flash/loader/flint_movie_def.h"

#include "flash/base/zlib_adapter.h"
#include "flash/flint_log.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_sound.h"
#include "flash/script/abc/flint_abc.h"
#include "flash/script/abc/flint_avm2.h"
#include "flash/script/flint_player.h"

#include <algorithm>
#include <cmath>

namespace flint
{

namespace
{

hash<int, loader_function>* s_tag_loaders = nullptr;
// What the table answers for each tag type a header can hold (10 bits),
// looked up once per tag without hashing.
constexpr int k_tag_types = 1024;
loader_function s_direct_loaders[k_tag_types] = {};
// The in-place readers; registering a loader for a type drops its reader.
in_place_loader s_in_place_loaders[k_tag_types] = {};

constexpr std::uint32_t k_signature_fws = 'F' | ('W' << 8) | ('S' << 16);
constexpr std::uint32_t k_signature_cws = 'C' | ('W' << 8) | ('S' << 16);

} // namespace

// ---------------------------------------------------------------- registry

void register_tag_loader(int tag_type, loader_function loader)
{
    if (!s_tag_loaders)
        s_tag_loaders = new hash<int, loader_function>();
    s_tag_loaders->add(tag_type, loader);
    if (tag_type >= 0 && tag_type < k_tag_types)
    {
        // Tags of the type go to the loader now, not to a reader beside the
        // one it replaces.
        s_in_place_loaders[tag_type] = nullptr;
        loader_function found = nullptr;
        s_tag_loaders->get(tag_type, &found);
        s_direct_loaders[tag_type] = found;
    }
}

void register_in_place_loader(int tag_type, loader_function beside, in_place_loader loader)
{
    if (tag_type >= 0 && tag_type < k_tag_types && s_direct_loaders[tag_type] == beside)
        s_in_place_loaders[tag_type] = loader;
}

bool get_tag_loader(int tag_type, loader_function* loader)
{
    if (!s_tag_loaders)
        return false;
    if (tag_type >= 0 && tag_type < k_tag_types)
    {
        loader_function found = s_direct_loaders[tag_type];
        if (!found)
            return false;
        if (loader)
            *loader = found;
        return true;
    }
    loader_function found = nullptr;
    if (!s_tag_loaders->get(tag_type, &found))
        return false;
    if (loader)
        *loader = found;
    return true;
}

bool is_tag_loaders_initialized()
{
    if (!s_tag_loaders)
        s_tag_loaders = new hash<int, loader_function>();
    return s_tag_loaders->size() > 0;
}

void clears_tag_loaders()
{
    delete s_tag_loaders;
    s_tag_loaders = nullptr;
    for (loader_function& entry : s_direct_loaders)
        entry = nullptr;
    for (in_place_loader& entry : s_in_place_loaders)
        entry = nullptr;
}

// ---------------------------------------------------------------- timelines

movie_definition_sub::~movie_definition_sub()
{
    delete_frames(m_playlist);
    // A movie without a streamed sound has nothing to release.
    if (m_stream_sound_handle >= 0)
        if (sound_handler* handler = get_sound_handler())
            handler->release_sample(m_stream_sound_handle);
}

void movie_definition_sub::delete_frames(array<frame_list>& lists)
{
    for (int f = 0; f < lists.size(); ++f)
        for (int k = 0; k < lists[f].size(); ++k)
            delete lists[f][k];
    lists.release_buffer();
}

bool movie_definition_sub::add_to_frame(array<frame_list>& lists, execute_tag* tag)
{
    if (m_loading_frame >= 0 && m_loading_frame < lists.size())
    {
        frame_list& list = lists[m_loading_frame];
        // Frames of a timeline mostly hold as many tags as the one before:
        // room for that many is made at once instead of growing step by step.
        if (list.capacity() == 0 && m_loading_frame > 0)
            list.reserve(lists[m_loading_frame - 1].size());
        list.push_back(tag);
        return true;
    }
    if (!m_dropped_logged)
    {
        log_msg("frame %d lies past the %d declared frames; its tags are dropped\n", m_loading_frame + 1,
                lists.size());
        m_dropped_logged = true;
    }
    delete tag;
    return false;
}

void movie_definition_sub::read_tag_loop(stream* in, int end, bool stop_at_end_tag)
{
    // The position after the last tag read whole, told once at the end.
    int read_up_to = -1;
    int position = in->get_position();
    while (static_cast<unsigned>(position) < static_cast<unsigned>(end) && !m_stop_loading)
    {
        // Tags whose bytes the window holds, of a type read in place: no
        // tag is opened, the loader reads them from memory.
        const std::uint8_t* body = nullptr;
        int length = 0;
        const int peeked = in->peek_tag(k_in_place_reach, &body, &length);
        if (peeked >= 0)
            if (const in_place_loader reader = s_in_place_loaders[peeked]; reader && reader(body, length, peeked, this))
            {
                position = in->skip_tag(body, length);
                read_up_to = position;
                continue;
            }
        const int before = position;
        // With the longest header in the window, the header is whole.
        const bool header_in_window = in->has_bytes(6);
        const int type = in->open_tag();
        if (!header_in_window)
        {
            // A header the input could not deliver whole: the data ends here.
            const int header_bytes = in->get_position() - before;
            if (header_bytes < 2 || (header_bytes > 2 && header_bytes < 6))
            {
                in->close_tag();
                break;
            }
        }
        if (type == 1)
            show_frame();
        else
        {
            // A header's type has 10 bits: the flat table answers for all.
            if (const loader_function loader = s_direct_loaders[type & (k_tag_types - 1)])
                loader(in, type, this);
            else
                log_msg("*** no tag loader for type %d\n", type);
        }
        in->close_tag();
        position = in->get_position();
        if (type == 0 && stop_at_end_tag && position != end)
        {
            log_msg("warning: hit stream-end tag, but not at the end of the file yet; stopping for safety\n");
            break;
        }
        // Reads past the input's end deliver nothing: without progress the
        // data has ended.
        if (position <= before)
            break;
        read_up_to = position;
    }
    if (read_up_to >= 0)
        on_tag_read(read_up_to);
}

// ---------------------------------------------------------------- movie

movie_def_impl::movie_def_impl(int create_bitmaps, player* owner) : m_player(owner), m_create_bitmaps(create_bitmaps)
{
}

movie_def_impl::~movie_def_impl()
{
    m_stop_loading = true;
    delete_frames(m_init_actions);
}

namespace
{

// The most a compressed movie's body may inflate to.
constexpr std::uint32_t k_max_inflated_bytes = 256u << 20;

// The bytes from the input's position to its end, or -1 when the input
// cannot tell (the input is left where it was).
long long bytes_to_end(rt_file* input)
{
    if (const membuf* memory = input->get_memory_buffer())
        return std::max(memory->size() - input->get_position(), 0);
    const int here = input->get_position();
    if (here < 0 || input->go_to_end() != 0)
        return -1;
    const int end = input->get_position();
    if (input->set_position(here) != 0 || input->get_position() != here)
        return -1;
    return end >= here ? end - here : -1;
}

// Inflates up to length bytes into body, grown as the bytes come rather than
// by the header's word (a header may claim more than the file holds): at
// first only as far as compressed_bytes could inflate to (zlib expands at
// most 1032 to 1), when known. False when memory ran out.
bool inflate_body(rt_file* inflater, int length, long long compressed_bytes, membuf* body)
{
    constexpr int k_chunk = 1 << 20;
    long long reserved = body->get_capacity();
    if (compressed_bytes >= 0)
    {
        reserved = std::max(reserved, std::min<long long>(length, 1032 * compressed_bytes + 1024));
        if (reserved > 0 && !body->reserve(static_cast<int>(reserved)))
            return false;
    }
    int size = 0;
    while (size < length)
    {
        const int chunk = std::min(length - size, k_chunk);
        if (size + chunk > reserved)
        {
            reserved = std::min<long long>(std::max<long long>(2 * reserved, size + chunk), length);
            if (!body->reserve(static_cast<int>(reserved)))
                return false;
        }
        if (!body->resize(size + chunk))
            return false;
        const int got = std::max(inflater->read_bytes(static_cast<char*>(body->data()) + size, chunk), 0);
        size += got;
        body->resize(size);
        if (got < chunk)
            break;
    }
    return true;
}

// Inflates and drops up to limit bytes; the count.
long long count_inflated(rt_file* inflater, long long limit)
{
    char scratch[16384];
    long long count = 0;
    while (count < limit)
    {
        const int want = static_cast<int>(std::min<long long>(limit - count, sizeof scratch));
        const int got = std::max(inflater->read_bytes(scratch, want), 0);
        count += got;
        if (got < want)
            break;
    }
    return count;
}

// True when the inflater gives one byte more.
bool inflates_further(rt_file* inflater)
{
    char byte = 0;
    return inflater->read_bytes(&byte, 1) == 1;
}

} // namespace

void movie_def_impl::read(rt_file* input)
{
    if (!input)
        return;
    const int start = input->get_position();
    std::uint8_t header[8] = {};
    input->read_bytes(header, 8);
    const std::uint32_t word = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
    const std::uint32_t file_length =
        header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t(header[7]) << 24);
    m_version = static_cast<int>(word >> 24);
    const std::uint32_t signature = word & 0xFFFFFF;
    if (signature != k_signature_fws && signature != k_signature_cws)
    {
        log_error("flint::movie_def_impl::read() -- file does not start with a SWF header!\n");
        delete input;
        return;
    }
    const bool compressed = signature == k_signature_cws;
    membuf body;
    rt_file* inflater = nullptr;
    rt_file* wrapper = nullptr;
    if (compressed)
    {
        // Inflated positions count from the end of the 8-byte header.
        if (file_length < 8)
        {
            log_error("flint::movie_def_impl::read() -- compressed file length %u is below its header's 8 bytes\n",
                      file_length);
            delete input;
            return;
        }
        // The body is inflated as its bytes come, up to the header's declared
        // length, and may inflate to no more than the budget. A header may
        // overstate its length (the tags then end at the End tag); a body
        // that really inflates past the budget is refused once the byte past
        // it came, without inflating the rest (a few megabytes of compressed
        // zeros could otherwise fill gigabytes). Where the header declares
        // more than the budget and the compressed bytes could inflate past
        // it, the body is counted first and nothing of it kept, then, when it
        // fits, inflated again into a block of its size: a refused movie
        // holds no memory for its body, and no block is ever grown past the
        // budget to hold the one byte that tells it is over. The body is
        // inflated whole, in large blocks, before it is read: the reader
        // reads ahead and steps back into what it read, which an inflater
        // can only do by starting over.
        const std::uint32_t declared = file_length - 8;
        m_file_end = static_cast<int>(std::min<std::uint32_t>(declared, 0x7FFFFFFF));
        int inflate_up_to = static_cast<int>(std::min(declared, k_max_inflated_bytes));
        const int body_start = input->get_position();
        const long long compressed_bytes = bytes_to_end(input);
        const bool may_pass_budget =
            declared > k_max_inflated_bytes &&
            (compressed_bytes < 0 || 1032 * compressed_bytes + 1024 > static_cast<long long>(k_max_inflated_bytes));
        // An input that cannot seek cannot be read twice: its body is
        // inflated into memory as it comes and refused by the byte past the
        // budget.
        const bool count_first = may_pass_budget && input->set_position(body_start) == 0;
        bool over_budget = false;
        bool failed = false;
        inflater = zlib_adapter::make_inflater(input);
        if (inflater && count_first)
        {
            const long long counted = count_inflated(inflater, static_cast<long long>(k_max_inflated_bytes) + 1);
            delete inflater;
            inflater = nullptr;
            over_budget = counted > static_cast<long long>(k_max_inflated_bytes);
            if (!over_budget)
            {
                inflate_up_to = static_cast<int>(counted);
                if (input->set_position(body_start) != 0 || input->get_position() != body_start)
                {
                    log_error("flint::movie_def_impl::read() -- the compressed body cannot be read again\n");
                    failed = true;
                }
                else if (!body.reserve(std::max(inflate_up_to, 1)))
                    log_error("flint::movie_def_impl::read() -- out of memory inflating %d bytes\n", inflate_up_to);
                else
                    inflater = zlib_adapter::make_inflater(input);
            }
        }
        if (!over_budget && !failed && inflater)
        {
            if (!inflate_body(inflater, inflate_up_to, count_first ? -1 : compressed_bytes, &body))
                log_error("flint::movie_def_impl::read() -- out of memory inflating %d bytes\n", inflate_up_to);
            else if (!count_first && declared > k_max_inflated_bytes &&
                     body.size() == static_cast<int>(k_max_inflated_bytes) && inflates_further(inflater))
                over_budget = true;
            else
                wrapper = new rt_file(rt_file::memory_buffer, body.size(), body.data());
        }
        if (over_budget)
            log_error("flint::movie_def_impl::read() -- compressed file inflates to more than the %u bytes a "
                      "movie may inflate to\n",
                      k_max_inflated_bytes);
    }
    else
    {
        m_file_end = static_cast<int>(std::min<long long>(static_cast<long long>(start) + file_length, 0x7FFFFFFF));
        wrapper = get_buffered_file(input);
    }
    if (!wrapper)
    {
        delete inflater;
        delete input;
        return;
    }
    {
        stream in(wrapper, compressed);
        m_frame_size.read(&in);
        m_frame_rate = static_cast<float>(in.read_u16()) / 256.0f;
        m_frame_count = in.read_u16();
        if (m_frame_count == 0)
            m_frame_count = 1;
        m_playlist.resize(m_frame_count);
        m_init_actions.resize(m_frame_count);
        read_tag_loop(&in, m_file_end, true);
    }
    delete wrapper;
    delete inflater;
    delete input;
}

float movie_def_impl::get_width_pixels() const
{
    return std::ceil((m_frame_size.m_x_max - m_frame_size.m_x_min) / 20.0f);
}

float movie_def_impl::get_height_pixels() const
{
    return std::ceil((m_frame_size.m_y_max - m_frame_size.m_y_min) / 20.0f);
}

const movie_definition_sub::frame_list* movie_def_impl::get_playlist(int frame) const
{
    return frame >= 0 && frame < m_playlist.size() ? &m_playlist[frame] : nullptr;
}

const movie_definition_sub::frame_list* movie_def_impl::get_init_actions(int frame) const
{
    return frame >= 0 && frame < m_init_actions.size() ? &m_init_actions[frame] : nullptr;
}

bool movie_def_impl::get_labeled_frame(const char* label, int* frame) const
{
    return m_named_frames.get(rt_stringi(label), frame);
}

character_def* movie_def_impl::get_exported_resource(const char* name) const
{
    smart_ptr<character_def> def;
    return m_exports.get(rt_stringi(name), &def) ? def.get_ptr() : nullptr;
}

namespace
{
template <class T>
T* lookup(const hash<int, smart_ptr<T>>& table, int id)
{
    smart_ptr<T> found;
    return table.get(id, &found) ? found.get_ptr() : nullptr;
}
} // namespace

character_def* movie_def_impl::get_character_def(int id) const
{
    return lookup(m_characters, id);
}

font* movie_def_impl::get_font(int id) const
{
    return lookup(m_fonts, id);
}

bitmap_character_def* movie_def_impl::get_bitmap_character(int id) const
{
    return lookup(m_bitmap_characters, id);
}

sound_sample* movie_def_impl::get_sound_sample(int id) const
{
    return lookup(m_sound_samples, id);
}

void movie_def_impl::add_character(int id, character_def* def)
{
    m_characters.add(id, def);
}

void movie_def_impl::add_font(int id, font* f)
{
    m_fonts.add(id, f);
}

void movie_def_impl::add_bitmap_character(int id, bitmap_character_def* def)
{
    m_bitmap_characters.add(id, def);
    if (def)
        m_bitmap_infos.push_back(def->get_bitmap_info());
}

void movie_def_impl::add_sound_sample(int id, sound_sample* sample)
{
    m_sound_samples.add(id, sample);
}

void movie_def_impl::export_resource(const char* name, character_def* def)
{
    m_exports.set(rt_stringi(name), def);
}

void movie_def_impl::add_frame_name(const char* label)
{
    m_named_frames.add(rt_stringi(label), m_loading_frame);
}

void movie_def_impl::add_init_action(int, execute_tag* tag)
{
    if (add_to_frame(m_init_actions, tag))
        m_has_init_actions = true;
}

void movie_def_impl::add_import(const char* source_url, int id, const char* symbol)
{
    import_info info;
    info.m_source_url = source_url;
    info.m_character_id = id;
    info.m_symbol = symbol;
    m_imports.push_back(info);
}

bool movie_def_impl::in_import_table(int id) const
{
    for (int k = 0; k < m_imports.size(); ++k)
        if (m_imports[k].m_character_id == id)
            return true;
    return false;
}

player* movie_def_impl::get_player() const
{
    return m_player.get_ptr();
}

void movie_def_impl::add_abc(const rt_string& name, abc_def* block)
{
    m_abc = block;
    m_abc_name = name;
}

as_function* movie_def_impl::instanciate_class(character* instance)
{
    if (!instance)
        return nullptr;
    const int key = instance->get_id() == -1 ? 0 : instance->get_id();
    rt_string class_name;
    if (!m_symbol_classes.get(key, &class_name))
        return nullptr;
    abc_def* block = m_abc.get_ptr();
    if (!block)
    {
        log_error("symbol %d has the class '%s' but the movie has no script block\n", key, class_name.c_str());
        return nullptr;
    }
    if (key < 0 || key >= block->m_instance.size() || !block->m_instance[key])
    {
        log_error("symbol %d has the class '%s' but the script block has no instance %d\n", key,
                  class_name.c_str(), key);
        return nullptr;
    }
    const instance_info* info = block->m_instance[key].get_ptr();
    for (int k = 0; k < info->m_traits.size(); ++k)
    {
        const traits_info* trait = info->m_traits[k].get_ptr();
        const rt_string* name = trait ? block->get_multiname_name(trait->m_name) : nullptr;
        if (!name)
            continue;
        as_value value;
        switch (trait->m_kind)
        {
        case traits_info::SLOT:
        case traits_info::CONST:
            value = as_value(0);
            break;
        case traits_info::METHOD:
        case traits_info::GETTER:
        case traits_info::SETTER:
            if (as_3_function* method = block->get_method(trait->m_index))
                value = as_value(static_cast<as_object*>(method));
            break;
        case traits_info::CLASS:
        case traits_info::FUNCTION:
            break;
        default:
            continue;
        }
        instance->set_member(rt_stringi(name->c_str()), value);
    }
    return block->get_class_constructor(class_name);
}

bitmap_info* movie_def_impl::get_bitmap_info(int index) const
{
    return index >= 0 && index < m_bitmap_infos.size() ? m_bitmap_infos[index].get_ptr() : nullptr;
}

// ---------------------------------------------------------------- sprite

sprite_definition::sprite_definition(movie_definition_sub* owner) : m_owner(owner)
{
    if (!owner)
    {
        m_frame_count = 1;
        m_loading_frame = 1;
        m_playlist.resize(1);
        m_playlist[0].push_back(new execute_tag());
    }
}

sprite_definition::~sprite_definition()
{
    m_stop_loading = true;
}

void sprite_definition::read(stream* in)
{
    const int end = in->get_tag_end_position();
    m_frame_count = in->read_u16();
    if (m_frame_count == 0)
        m_frame_count = 1;
    m_playlist.resize(m_frame_count);
    read_tag_loop(in, end, false);
}

const movie_definition_sub::frame_list* sprite_definition::get_playlist(int frame) const
{
    return frame >= 0 && frame < m_playlist.size() ? &m_playlist[frame] : nullptr;
}

bool sprite_definition::get_labeled_frame(const char* label, int* frame) const
{
    return m_named_frames.get(rt_stringi(label), frame);
}

character_def* sprite_definition::get_exported_resource(const char* name) const
{
    return m_owner ? m_owner->get_exported_resource(name) : nullptr;
}

character_def* sprite_definition::get_character_def(int id) const
{
    return m_owner ? m_owner->get_character_def(id) : nullptr;
}

font* sprite_definition::get_font(int id) const
{
    return m_owner ? m_owner->get_font(id) : nullptr;
}

bitmap_character_def* sprite_definition::get_bitmap_character(int id) const
{
    return m_owner ? m_owner->get_bitmap_character(id) : nullptr;
}

sound_sample* sprite_definition::get_sound_sample(int id) const
{
    return m_owner ? m_owner->get_sound_sample(id) : nullptr;
}

// The refused definitions are taken and dropped, so nothing leaks.
void sprite_definition::add_character(int, character_def* def)
{
    log_error("add_character tag appears in sprite tags!\n");
    smart_ptr<character_def> drop(def);
}

void sprite_definition::add_font(int, font* f)
{
    log_error("add_font tag appears in sprite tags!\n");
    smart_ptr<font> drop(f);
}

bool movie_def_impl::reserve_decoded_bytes(long long bytes)
{
    if (bytes < 0 || bytes > k_max_movie_decoded_bytes - m_decoded_bytes)
        return false;
    m_decoded_bytes += bytes;
    return true;
}

void movie_def_impl::release_decoded_bytes(long long bytes)
{
    m_decoded_bytes = std::max(0LL, m_decoded_bytes - bytes);
}

void sprite_definition::add_bitmap_character(int, bitmap_character_def* def)
{
    log_error("add_bc appears in sprite tags!\n");
    smart_ptr<bitmap_character_def> drop(def);
}

void sprite_definition::add_sound_sample(int, sound_sample* sample)
{
    log_error("add sam appears in sprite tags!\n");
    smart_ptr<sound_sample> drop(sample);
}

void sprite_definition::export_resource(const char*, character_def*)
{
    log_error("can't export from sprite\n");
}

void sprite_definition::add_init_action(int, execute_tag* tag)
{
    log_error("sprite_definition::add_init_action called!  Ignored.\n");
    delete tag;
}

void sprite_definition::add_frame_name(const char* label)
{
    const rt_stringi key(label);
    int previous = 0;
    if (m_named_frames.get(key, &previous))
        log_error("add_frame_name(%d, '%s') -- frame name already assigned to frame %d; overriding\n",
                  m_loading_frame, label, previous);
    m_named_frames.set(key, m_loading_frame);
}

} // namespace flint
