// Place records read in place (from the read-ahead window or the inflated
// body, without opening the tag) against a python reading of the same bytes:
// every fixed-size part with fields of every width, tags cut short or padded,
// tags straddling the 4096-byte read-ahead window, and the loaders a host
// registers in place of the built-in ones.
#include "movie_test_support.h"

#include "flash/base/rt_file.h"
#include "flash/flint_stream.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/loader/flint_tag_loaders.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

using namespace flint_test;

// The python side: a bit reader over the whole body that reads zeros past
// its end, and the reading of one PlaceObject2/3 record from its body's
// first byte on (past the tag's own end when its fields run on), written as
// one line per record in the form describe_places() gives (floats and
// names in hexadecimal).
const char* const k_reader_script = R"PY(
import random, struct
import swfwriter as w

def f32(x):
    return struct.pack('<f', x).hex()

class Bits:
    def __init__(self, data, pos):
        self.data, self.bit = data, pos * 8
    def u(self, n):
        v = 0
        for _ in range(n):
            i = self.bit >> 3
            byte = self.data[i] if i < len(self.data) else 0
            v = (v << 1) | ((byte >> (7 - (self.bit & 7))) & 1)
            self.bit += 1
        return v
    def s(self, n):
        if n == 0:
            return 0
        v = self.u(n)
        return v - (1 << n) if v >> (n - 1) else v
    def align(self):
        self.bit = (self.bit + 7) // 8 * 8
    def u16(self):
        self.align()
        lo = self.u(8)
        return lo | (self.u(8) << 8)
    def u8(self):
        self.align()
        return self.u(8)

previous = {}

def read_place(data, body, kind):
    r = Bits(data, body)
    flags = r.u8()
    more = r.u8() if kind == 70 else 0
    depth = r.u16()
    char = r.u16() if flags & 0x02 else 0
    m = cx = '-'
    if flags & 0x04:
        r.align()
        v = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
        if r.u(1):
            n = r.u(5)
            v[0] = r.s(n) / 65536.0
            v[4] = r.s(n) / 65536.0
        if r.u(1):
            n = r.u(5)
            v[3] = r.s(n) / 65536.0
            v[1] = r.s(n) / 65536.0
        n = r.u(5)
        v[2] = float(r.s(n))
        v[5] = float(r.s(n))
        m = ''.join(f32(x) for x in v)
    if flags & 0x08:
        r.align()
        has_add, has_mult, n = r.u(1), r.u(1), r.u(4)
        mult, add = [1.0] * 4, [0.0] * 4
        if has_mult:
            mult = [r.s(n) / 256.0 for _ in range(4)]
        if has_add:
            add = [float(r.s(n)) for _ in range(4)]
        cx = ''.join(f32(a) + f32(b) for a, b in zip(mult, add))
    ratio = r.u16() if flags & 0x10 else 0
    name = '-'
    if flags & 0x20:
        r.align()
        text = bytearray()
        while True:
            c = r.u(8)
            if c == 0:
                break
            text.append(c)
        name = text.hex() or '-'
    clip = r.u16() if flags & 0x40 else 0
    blend = r.u8() if more & 0x02 else '-'
    move = flags & 0x01
    kind_name = 'replace' if (flags & 0x02) and move else 'move' if move else 'place'
    before = previous.get(depth, '-')
    if m != '-':
        previous[depth] = m
    return '%d %d %s ratio=%d clip=%d name=%s blend=%s m=%s cx=%s prev=%s' % (
        depth, char, kind_name, ratio, clip, name, blend, m, cx, before)

def matrix_bytes(rnd):
    b = w.BitWriter()
    for present, head in ((rnd.random() < 0.7, True), (rnd.random() < 0.3, True), (True, False)):
        if head:
            b.flag(present)
        if present:
            n = rnd.choice([0, 1, 2, 17, 18, 25, 26, 27, 28, 29, 30, 31, rnd.randrange(32)])
            b.ubits(5, n)
            for _ in range(2):
                b.sbits(n, rnd.randrange(-(1 << (n - 1)), 1 << (n - 1)) if n else 0)
    return b.bytes()

def cxform_bytes(rnd):
    b = w.BitWriter()
    has_add, has_mult = rnd.random() < 0.7, rnd.random() < 0.7
    n = rnd.randrange(16)
    b.flag(has_add).flag(has_mult).ubits(4, n)
    for present in (has_mult, has_add):
        if present:
            for _ in range(4):
                b.sbits(n, rnd.randrange(-(1 << (n - 1)), 1 << (n - 1)) if n else 0)
    return b.bytes()

def place_payload(rnd, kind, depth):
    flags = 0
    parts = b''
    more = 0
    if kind == 70:
        more = (0x02 if rnd.random() < 0.3 else 0) | (0x04 if rnd.random() < 0.3 else 0)
    char = rnd.random() < 0.3
    body = w.u16(depth)
    if char:
        flags |= 0x02
        body += w.u16(rnd.randrange(65536))
    if rnd.random() < 0.9:
        flags |= 0x04
        body += matrix_bytes(rnd)
    if rnd.random() < 0.3:
        flags |= 0x08
        body += cxform_bytes(rnd)
    if rnd.random() < 0.5:
        flags |= 0x10
        body += w.u16(rnd.randrange(65536))
    if rnd.random() < 0.05:
        flags |= 0x20
        body += b'clip%d\0' % rnd.randrange(100)
    if rnd.random() < 0.2:
        flags |= 0x40
        body += w.u16(rnd.randrange(65536))
    if more & 0x02:
        body += w.u8(rnd.randrange(256))
    if more & 0x04:
        body += w.u8(1)
    if rnd.random() < 0.6:
        flags |= 0x01
    head = bytes([flags]) + (bytes([more]) if kind == 70 else b'')
    return head + body

def write_movie(name, tags, frames, expected_of):
    for compressed, suffix in ((False, '.swf'), (True, '_cws.swf')):
        m = w.Movie(version=8, frame_count=frames, compressed=compressed)
        m.add(*tags)
        m.write(name + suffix)
    body = m.body()
    open(name + '.txt', 'w').write(''.join(line + '\n' for line in expected_of(body)))

def expected_places(body):
    # The tags from after the movie header: type, body start, length.
    previous.clear()
    pos = len(w.rect(0, 11000, 0, 8000)) + 4
    lines = []
    while pos < len(body):
        header = body[pos] | body[pos + 1] << 8
        kind, length, size = header >> 6, header & 63, 2
        if length == 63:
            length, size = int.from_bytes(body[pos + 2:pos + 6], 'little'), 6
        if kind in (26, 70):
            lines.append(read_place(body, pos + size, kind))
        pos += size + length
        if kind == 0:
            break
    return lines
)PY";

// One line per place record of the definition, frame by frame, in the form
// the python reader writes.
std::string describe_places(const flint::movie_def_impl* def)
{
    const auto f32 = [](float x) {
        unsigned char bytes[4];
        std::memcpy(bytes, &x, 4);
        char text[9];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
        return std::string(text);
    };
    const auto matrix_text = [&](const flint::matrix* m) {
        if (!m)
            return std::string("-");
        return f32(m->m_[0][0]) + f32(m->m_[0][1]) + f32(m->m_[0][2]) + f32(m->m_[1][0]) + f32(m->m_[1][1]) +
               f32(m->m_[1][2]);
    };
    std::ostringstream out;
    for (int frame = 0; frame < def->get_frame_count(); ++frame)
    {
        const auto* list = def->get_playlist(frame);
        for (int k = 0; list && k < list->size(); ++k)
        {
            if (!(*list)[k]->is_place_tag())
                continue;
            const auto* p = static_cast<const flint::place_object_2*>((*list)[k]);
            const char* kind = p->get_place_type() == flint::place_object_2::REPLACE ? "replace"
                               : p->get_place_type() == flint::place_object_2::MOVE  ? "move"
                                                                                     : "place";
            std::string cx = "-";
            if (const flint::cxform* c = p->get_cxform())
            {
                cx.clear();
                for (int channel = 0; channel < 4; ++channel)
                    cx += f32(c->m_[channel][0]) + f32(c->m_[channel][1]);
            }
            std::string name = "-";
            if (const flint::rt_string* text = p->get_name(); text && text->size() > 0)
            {
                name.clear();
                for (int k = 0; k < text->size(); ++k)
                {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(text->c_str()[k]));
                    name += hex;
                }
            }
            out << p->get_depth() << ' ' << p->get_character_id() << ' ' << kind << " ratio=" << p->get_ratio()
                << " clip=" << p->get_clip_depth()
                << " name=" << name << " blend="
                << (p->get_effect() ? std::to_string(p->get_effect()->m_blend_mode) : std::string("-"))
                << " m=" << matrix_text(p->get_matrix()) << " cx=" << cx
                << " prev=" << matrix_text(p->get_previous_matrix()) << '\n';
        }
    }
    return out.str();
}

class place_in_place : public movie_test
{
protected:
    // The movie loaded three ways: compressed from memory (read in place
    // from the inflated body), uncompressed from memory and from a file
    // (through the 4096-byte read-ahead window).
    std::vector<std::pair<std::string, std::string>> load_three_ways(const std::string& name)
    {
        flint::ensure_loaders_registered();
        std::vector<std::pair<std::string, std::string>> found;
        for (const std::string& file : {name + "_cws.swf", name + ".swf"})
        {
            std::ifstream in(path(file), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl());
            def->read(new flint::rt_file(flint::rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data()));
            found.emplace_back(file + " from memory", describe_places(def.get_ptr()));
        }
        found.emplace_back(name + ".swf from its file", describe_places(load(name + ".swf").get_ptr()));
        return found;
    }
};

// Thousands of records of every fixed-size part, fields of every width (the
// widest not fitting one 57-bit load), a few names (read through the
// stream), tags cut short so their fields run on into the next tag, tags
// padded past their fields, depths past the flat table: the loaded values
// are the python reading's, bit for bit.
TEST_F(place_in_place, records_match_the_bytes_read_in_python)
{
    make(std::string(k_reader_script) + R"PY(
rnd = random.Random(70)
tags = []
frames = 60
for frame in range(frames):
    for _ in range(50):
        kind = rnd.choice([26, 26, 70])
        depth = rnd.choice([1, 2, 3, 5, 1023, 1024, 2000, 40000])
        payload = place_payload(rnd, kind, depth)
        roll = rnd.random()
        if roll < 0.08:
            # Cut short (after its flags): the fields run on into the next
            # tag's bytes.
            payload = payload[:rnd.randrange(2 if kind == 70 else 1, len(payload))]
        elif roll < 0.16:
            payload += bytes(rnd.randrange(1, 80))
        tags.append(w.tag(kind, payload, long_header=rnd.random() < 0.2))
    tags.append(w.show_frame())
write_movie('places', tags, frames, expected_places)
)PY");
    const std::string expected = read_text("places.txt");
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 2500);
    for (const auto& [how, text] : load_three_ways("places"))
        EXPECT_EQ(text, expected) << how;
}

// A place record (with a short or a long header) starting at each byte from
// 70 before to 20 after the read-ahead window's end, so that its header,
// flags, matrix or colour transform straddles the window: read as the
// python reading reads it, whichever way the record is read.
TEST_F(place_in_place, records_straddling_the_read_ahead_window)
{
    make(std::string(k_reader_script) + R"PY(
rnd = random.Random(4096)
header = len(w.rect(0, 11000, 0, 8000)) + 4
names = []
for long_header in (False, True):
    for offset in range(-70, 21):
        # The stream's window over the body starts at the file's byte 8.
        start = 8 + 4096 + offset - 8
        filler = start - header - 6
        b = w.BitWriter()
        b.flag(True).ubits(5, 31).sbits(31, -(1 << 30)).sbits(31, (1 << 30) - 1)
        b.flag(True).ubits(5, 20).sbits(20, -5).sbits(20, 7)
        b.ubits(5, 24).sbits(24, -8000000).sbits(24, 123456)
        m = b.bytes()
        c = w.cxform(mult=[256, -77, 12, 255], add=[-255, 3, 0, 255], alpha=True)
        payload = bytes([0x1F]) + w.u16(7) + w.u16(9) + m + c + w.u16(4242)
        tags = [w.tag(24, bytes(filler), long_header=True), w.tag(26, payload, long_header=long_header),
                w.tag(26, bytes([0x15]) + w.u16(7) + w.matrix(translate=(offset, -offset)) + w.u16(1)),
                w.show_frame()]
        name = 'straddle_%s_%d' % ('long' if long_header else 'short', offset + 70)
        write_movie(name, tags, 1, expected_places)
        names.append(name)
open('names.txt', 'w').write('\n'.join(names))
)PY");
    std::istringstream names(read_text("names.txt"));
    int movies = 0;
    for (std::string name; std::getline(names, name); ++movies)
    {
        const std::string expected = read_text(name + ".txt");
        ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 2) << name;
        for (const auto& [how, text] : load_three_ways(name))
            EXPECT_EQ(text, expected) << how;
    }
    EXPECT_EQ(movies, 2 * 91);
}

// A host's loader registered for PlaceObject2 receives every such tag: the
// built-in in-place reader steps aside for it.
int s_host_place_calls = 0;
void host_place_loader(flint::stream* in, int, flint::movie_definition_sub*)
{
    ++s_host_place_calls;
    in->read_u8();
}

TEST_F(place_in_place, a_loader_registered_later_takes_the_tags_back)
{
    make("m = w.Movie(frame_count=1, compressed=True)\n"
         "for d in range(1, 201):\n"
         "    m.add(w.place_object2(d, move=True, matrix_bytes=w.matrix(translate=(d, d))))\n"
         "m.add(w.show_frame())\n"
         "m.write('moves.swf')\n");
    flint::ensure_loaders_registered();
    EXPECT_EQ(load("moves.swf")->get_playlist(0)->size(), 200);

    s_host_place_calls = 0;
    flint::register_tag_loader(26, host_place_loader);
    EXPECT_EQ(load("moves.swf")->get_playlist(0)->size(), 0);
    EXPECT_EQ(s_host_place_calls, 200);

    // Back to the built-in table, in-place reading included.
    flint::clears_tag_loaders();
    flint::ensure_loaders_registered();
    s_host_place_calls = 0;
    EXPECT_EQ(load("moves.swf")->get_playlist(0)->size(), 200);
    EXPECT_EQ(s_host_place_calls, 0);
}

} // namespace
