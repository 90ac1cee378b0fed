#include "engine/video/material/ShaderParameterNames.h"

#include "engine/core/coreUtil.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace travik::video
{

namespace
{

struct SKey
{
    const char* text;
    std::uint16_t type;
};

const SKey ListedKeys[] = {
{"constant", 0},
{"texture", 2}, {"sampler", 2},
{"mattexcoord", 3}, {"texture_matrix", 3}, {"texturematrix", 3},
{"textureenvcolor", 4},
{"ambientcolormaterial", 5}, {"ambientcolor", 5},
{"diffusecolormaterial", 6}, {"diffusecolor", 6},
{"specularcolormaterial", 7}, {"specularcolor", 7},
{"emissioncolormaterial", 8}, {"emissioncolor", 8},
{"shininesscolormaterial", 9}, {"shininess", 9}, {"specularpower", 9},
{"alpharef", 10}, {"alpha_ref", 10},
{"bone_matrices", 11}, {"bonematrices", 11},
{"bone_texture", 12}, {"bonetexture", 12},
{"bone_texture_params", 13}, {"bonetextureparams", 13},
{"bone_quat", 14}, {"bonequat", 14},
{"weightmask", 15}, {"weight_mask", 15},
{"colorgencolor", 16},
{"lightpos", 18}, {"light.position", 18}, {"light_position", 18}, {"lightposition", 18},
{"lightposos", 19}, {"light.positionos", 19}, {"light_positionos", 19}, {"lightpositionos", 19},
{"lightdir", 20}, {"light.direction", 20}, {"light_direction", 20}, {"lightdirection", 20},
{"lightdiros", 21}, {"light.directionos", 21}, {"light_directionos", 21}, {"lightdirectionos", 21},
{"light.attenuation", 22}, {"lightattenuation", 22}, {"light_attenuation", 22},
{"light.ambientcolor", 23}, {"light.ambient_color", 23}, {"lightambientcolor", 23}, {"light_ambient_color", 23},
{"lightcolor", 24}, {"light.diffusecolor", 24}, {"light.diffuse_color", 24}, {"lightdiffusecolor", 24}, {"light_diffuse_color", 24},
{"light.specularcolor", 25}, {"light.specular_color", 25}, {"lightspecularcolor", 25}, {"light_specular_color", 25},
{"light.spotexponent", 26}, {"light.spot_exponent", 26}, {"lightspotexponent", 26}, {"light_spot_exponent", 26},
{"light.spotcutoff", 27}, {"light.spot_cutoff", 27}, {"lightspotcutoff", 27}, {"light_spot_cutoff", 27},
{"sceneambientlight", 29}, {"scene_ambient_light", 29}, {"sceneambient", 29}, {"scene_ambient", 29}, {"ambientlightmodel", 29}, {"ambient_light_model", 29}, {"ambientlight", 29}, {"ambient_light", 29},
{"fogdensity", 30}, {"fog_density", 30}, {"fog.density", 30},
{"fogstartend", 31}, {"fog_startend", 31}, {"fog_start_end", 31}, {"fog.startend", 31}, {"fog.start_end", 31},
{"fogcolor", 32}, {"fog_color", 32}, {"fog.color", 32},
{"clipplane", 33}, {"clip_plane", 33},
{"texture_bias", 34}, {"sampler_bias", 34},
{"pointsize", 35},
{"matmodel", 36}, {"matworld", 36}, {"worldmatrix", 36}, {"world", 36},
{"viewmatrix", 37}, {"matview", 37}, {"view", 37},
{"matprojection", 38}, {"projectionmatrix", 38}, {"projection", 38},
{"matmodelview", 39}, {"matworldview", 39}, {"worldviewmatrix", 39}, {"worldview", 39}, {"modelviewmatrix", 39}, {"modelview", 39},
{"wvp", 40}, {"matwvp", 40}, {"matmodelviewprojection", 40}, {"matworldviewprojection", 40}, {"worldviewprojectionmatrix", 40}, {"modelviewprojection", 40}, {"worldviewprojection", 40},
{"matworldi", 41}, {"matworldinv", 41}, {"matmodeli", 41}, {"matmodelinv", 41}, {"worldi", 41}, {"worldinv", 41}, {"worldinverse", 41}, {"modeli", 41}, {"modelinv", 41}, {"modelinverse", 41},
{"matviewi", 42}, {"matviewinv", 42}, {"viewi", 42}, {"viewinv", 42}, {"viewinverse", 42},
{"matviewprojectioni", 43}, {"matviewprojectioninv", 43}, {"viewprojectioni", 43}, {"viewprojectioninv", 43}, {"viewprojectioninverse", 43},
{"matmodelviewi", 44}, {"matmodelviewinv", 44}, {"matworldviewi", 44}, {"matworldviewinv", 44}, {"modelviewi", 44}, {"modelviewinv", 44}, {"modelviewinverse", 44}, {"worldviewi", 44}, {"worldviewinv", 44}, {"worldviewinverse", 44},
{"matmodelviewprojectioni", 45}, {"matmodelviewprojectioninv", 45}, {"matworldviewprojectioni", 45}, {"matworldviewprojectioninv", 45}, {"modelviewprojectioni", 45}, {"modelviewprojectioninv", 45}, {"modelviewprojectioninverse", 45}, {"worldviewprojectioni", 45}, {"worldviewprojectioninv", 45}, {"worldviewprojectioninverse", 45},
{"matmodelit", 46}, {"matworldit", 46}, {"worldit", 46}, {"modelinversetransposed", 46}, {"worldinversetransposed", 46},
{"matviewit", 47}, {"viewit", 47}, {"viewinversetransposed", 47},
{"matviewprojectionit", 48}, {"viewprojectionit", 48}, {"viewprojectioninversetransposed", 48},
{"matmodelviewit", 49}, {"matworldviewit", 49}, {"modelviewit", 49}, {"modelviewinversetransposed", 49}, {"worldviewit", 49}, {"worldviewinversetransposed", 49},
{"matmodelviewprojectionit", 50}, {"matworldviewprojectionit", 50}, {"modelviewprojectionit", 50}, {"modelviewprojectioninversetransposed", 50}, {"worldviewprojectionit", 50}, {"worldviewprojectioninversetransposed", 50},
{"matmodelt", 51}, {"matmodeltrans", 51}, {"matworldt", 51}, {"matworldtrans", 51}, {"modelt", 51}, {"modeltrans", 51}, {"modeltransposed", 51}, {"worldt", 51}, {"worldtrans", 51}, {"worldtransposed", 51},
{"matviewt", 52}, {"matviewtrans", 52}, {"viewt", 52}, {"viewtrans", 52},
{"matmodelviewt", 53}, {"matmodelviewtrans", 53}, {"matworldviewt", 53}, {"matworldviewtrans", 53}, {"modelviewt", 53}, {"modelviewtrans", 53}, {"modelviewtransposed", 53}, {"worldviewt", 53}, {"worldviewtrans", 53}, {"worldviewtransposed", 53},
{"wvpt", 54}, {"matmodelviewprojectiont", 54}, {"matmodelviewprojectiontrans", 54}, {"matworldviewprojectiont", 54}, {"matworldviewprojectiontrans", 54}, {"modelviewprojectiont", 54}, {"modelviewprojectiontrans", 54}, {"modelviewprojectiontransposed", 54}, {"worldviewprojectiont", 54}, {"worldviewprojectiontrans", 54}, {"worldviewprojectiontransposed", 54},
{"matprojectioni", 55}, {"matprojectioninv", 55}, {"projectioni", 55}, {"projectioninv", 55}, {"projectioninverse", 55},
{"matprojectiont", 56}, {"matprojectiontrans", 56}, {"projectiont", 56}, {"projectiontrans", 56}, {"projectiontransposed", 56},
{"matprojectionit", 57}, {"projectionit", 57}, {"projectioninversetransposed", 57},
{"camnearandfar", 58},
{"eyepos", 59}, {"eye_pos", 59}, {"eyeposition", 59}, {"eye_position", 59}, {"cameraposition", 59}, {"camerapos", 59}, {"camera_position", 59}, {"camera_pos", 59},
{"eyeposos", 60}, {"eye_posos", 60}, {"eyepositionos", 60}, {"eye_positionos", 60}, {"camerapositionos", 60}, {"cameraposos", 60}, {"camera_positionos", 60}, {"camera_posos", 60},
{"viewport", 61},
{"viewportdimension", 62}, {"viewportsize", 62},
{"viewportdimensioni", 63}, {"viewportdimensioninv", 63},
{"time", 64}, {"systemtime", 64},
};

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The longest key a uniform name can build; longer names match nothing.
constexpr std::size_t MaxKeyLength = 64;
constexpr std::size_t MaxKeyWords = MaxKeyLength / 8;
// Keys of up to this many bytes live whole in a table slot.
constexpr std::size_t SlotKeyLength = 32;

// A key's bytes, zero past its end: the first 32 in two SSE2 registers,
// the rest, for the few longer keys, as little-endian words.
struct SNameKey
{
    __m128i low;
    __m128i high;
    std::uint64_t more[(MaxKeyLength - SlotKeyLength) / 8];
    std::size_t length;
};

// Slots of the dictionary's table: over three times its keys, so that most
// look-ups end at the first slot they try.
constexpr unsigned SlotBits = 10;

// The slot a key hashes to. Its 32 bytes are folded to 16 (key bytes are
// ASCII, so the top bit of each word the shift drops is zero), the length
// mixed into the first word, and the slot taken from the top bits of the two
// words' products, which every bit of them reaches. Bytes past 32 are left
// out: the few keys that long differ earlier.
inline std::size_t hashKey(__m128i low, __m128i high, std::size_t length)
{
    const __m128i folded = _mm_xor_si128(low, _mm_slli_epi64(high, 1));
    const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded));
    const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(folded, folded)));
    const std::uint64_t h = ((first ^ length) * 0x9E3779B97F4A7C15ull) ^ (second * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(h >> (64 - SlotBits));
}

std::uint64_t loadWord(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

std::uint32_t loadHalfWord(const char* p)
{
    std::uint32_t half;
    std::memcpy(&half, p, 4);
    return half;
}

// The first count bytes of p (0 to 7) as a word, zero above them, read
// without touching any byte past them.
std::uint64_t loadPartialWord(const char* p, std::size_t count)
{
    if (count >= 4)
    {
        // Two overlapping halves; the shared bytes are the same on both.
        return loadHalfWord(p) | (static_cast<std::uint64_t>(loadHalfWord(p + count - 4)) << (8 * (count - 4)));
    }
    if (count == 0)
    {
        return 0;
    }
    const auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
    return byte(0) | (byte(count / 2) << (8 * (count / 2))) | (byte(count - 1) << (8 * (count - 1)));
}

// Sixteen bytes at a time with SSE2, which every x86-64 processor has.
inline __m128i bytesInRange(__m128i bytes, unsigned char low, unsigned char high)
{
    // Moves the range to the bottom of the signed bytes, so that one signed
    // comparison bounds it on both sides.
    const __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(0x80 + high - low + 1)));
}

// One bit per byte: set where the comparison held.
inline std::uint64_t byteMask(__m128i holds)
{
    return static_cast<std::uint32_t>(_mm_movemask_epi8(holds));
}

inline __m128i digitBytes(__m128i bytes)
{
    return bytesInRange(bytes, '0', '9');
}

// Bytes besides digits that only the byte-wise rules below handle:
// brackets, bytes 0 to 2 (a zero ends a C string; 1 and 2 share the
// brackets' marks) and bytes past ASCII, which are negative here. The
// backslash between the brackets comes along: it is an ordinary byte to
// those rules, which give its names the same answer.
inline __m128i reservedBytes(__m128i bytes)
{
    return _mm_or_si128(_mm_cmpgt_epi8(_mm_set1_epi8(3), bytes), bytesInRange(bytes, '[', ']'));
}

inline std::uint64_t maskOf(__m128i low, __m128i high)
{
    return byteMask(low) | (byteMask(high) << 16);
}

inline __m128i lowered(__m128i bytes)
{
    return _mm_or_si128(bytes, _mm_and_si128(bytesInRange(bytes, 'A', 'Z'), _mm_set1_epi8(0x20)));
}

// The bytes of v moved down by count (0 to 15) places, zero shifted in: a
// whole word first when count reaches 8, then the rest within the words.
inline __m128i bytesDown(__m128i v, std::size_t count)
{
    const __m128i byWord = _mm_set1_epi64x(-static_cast<long long>(count >> 3));
    v = _mm_or_si128(_mm_and_si128(byWord, _mm_srli_si128(v, 8)), _mm_andnot_si128(byWord, v));
    const unsigned bits = static_cast<unsigned>(8 * (count & 7));
    return _mm_or_si128(_mm_srl_epi64(v, _mm_cvtsi32_si128(static_cast<int>(bits))),
                        _mm_sll_epi64(_mm_srli_si128(v, 8), _mm_cvtsi32_si128(static_cast<int>(64 - bits))));
}

// The key of a name of 1 to 32 bytes whose digits, if any, form a single run
// of fewer than eight: the name lower-cased with the run taken out, built in
// registers. False for any other name, which the byte-wise rules handle.
// Wide is whether the name is longer than 16 bytes; the common shorter names
// leave the upper register out of the work.
template <bool Wide>
[[gnu::always_inline]] inline bool shortKey(const char* name, std::size_t length, SNameKey& key)
{
    __m128i low;
    __m128i high = _mm_setzero_si128();
    if (Wide)
    {
        low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
        high = bytesDown(_mm_loadu_si128(reinterpret_cast<const __m128i*>(name + length - 16)), 32 - length);
    }
    else if (length >= 8)
    {
        // The word that ends with the name, shifted down past the bytes the
        // first word holds; nothing for a name of eight.
        const std::uint64_t last = length > 8 ? loadWord(name + length - 8) >> (8 * (16 - length)) : 0;
        low = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(loadWord(name)));
    }
    else
    {
        low = _mm_cvtsi64_si128(static_cast<long long>(loadPartialWord(name, length)));
    }
    // Bytes past the name are zero, which only the reserved bytes include.
    const std::uint64_t one = 1;
    const std::uint64_t reserved =
        (Wide ? maskOf(reservedBytes(low), reservedBytes(high)) : byteMask(reservedBytes(low))) &
        ((one << length) - 1);
    const std::uint64_t digits = Wide ? maskOf(digitBytes(low), digitBytes(high)) : byteMask(digitBytes(low));
    // The run starts at the first digit (at the end when there is none) and
    // must be one block of set bits.
    const std::uint64_t runStart = static_cast<std::uint64_t>(__builtin_ctzll(digits | (one << length)));
    const std::uint64_t run = digits >> runStart;
    const std::uint64_t runLength = static_cast<std::uint64_t>(__builtin_ctzll(~run));
    if ((reserved | (run & (run + 1)) | (runLength >> 3)) != 0)
    {
        return false;
    }
    low = lowered(low);
    if (Wide)
    {
        high = lowered(high);
    }
    if (runStart + runLength != length)
    {
        // A run inside the name: the bytes after it move down over it, each
        // word shifted right and the next word's low bytes shifted in (a
        // shift by 64 gives zero here).
        const __m128i right = _mm_cvtsi32_si128(static_cast<int>(8 * runLength));
        const __m128i left = _mm_cvtsi32_si128(static_cast<int>(64 - 8 * runLength));
        const __m128i lowNext =
            _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(low), _mm_castsi128_pd(high), 1));
        const __m128i highNext = _mm_srli_si128(high, 8);
        const __m128i lowMoved = _mm_or_si128(_mm_srl_epi64(low, right), _mm_sll_epi64(lowNext, left));
        const __m128i highMoved = _mm_or_si128(_mm_srl_epi64(high, right), _mm_sll_epi64(highNext, left));
        // Bytes before the run stay where they are.
        const __m128i start = _mm_set1_epi8(static_cast<char>(runStart));
        const __m128i keepLow =
            _mm_cmpgt_epi8(start, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const __m128i keepHigh = _mm_cmpgt_epi8(
            start, _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
        low = _mm_or_si128(_mm_and_si128(keepLow, low), _mm_andnot_si128(keepLow, lowMoved));
        high = _mm_or_si128(_mm_and_si128(keepHigh, high), _mm_andnot_si128(keepHigh, highMoved));
    }
    // Clears the digits of a run at the end.
    key.length = length - runLength;
    const __m128i end = _mm_set1_epi8(static_cast<char>(key.length));
    key.low = _mm_and_si128(
        low, _mm_cmpgt_epi8(end, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    key.high = Wide ? _mm_and_si128(high, _mm_cmpgt_epi8(end, _mm_setr_epi8(16, 17, 18, 19, 20, 21, 22, 23,
                                                                            24, 25, 26, 27, 28, 29, 30, 31)))
                    : high;
    return true;
}

// A key from its bytes as words, zero past its end.
void setKey(const std::uint64_t (&words)[MaxKeyWords], std::size_t length, SNameKey& key)
{
    key.low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    key.high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2));
    std::copy(words + 4, words + MaxKeyWords, key.more);
    key.length = length;
}

// The key of a name longer than 32 bytes made of letters and punctuation
// only, with any digits at its end left off: its lower-cased bytes, sixteen
// at a time. False for a name with a byte the byte-wise rules below treat
// as their own, or with no key or one too long.
bool plainKey(const char* name, std::size_t length, SNameKey& key)
{
    while (length > 0 && isDigit(name[length - 1]))
    {
        --length;
    }
    if (length == 0 || length > MaxKeyLength)
    {
        return false;
    }
    if (length <= SlotKeyLength)
    {
        return length > 16 ? shortKey<true>(name, length, key) : shortKey<false>(name, length, key);
    }
    std::uint64_t words[MaxKeyWords] = {};
    for (std::size_t i = 0; 8 * i < length; i += 2)
    {
        std::uint64_t in[2] = {};
        for (std::size_t half = 0; half < 2; ++half)
        {
            const std::size_t at = 8 * (i + half);
            if (at + 8 <= length)
            {
                in[half] = loadWord(name + at);
            }
            else if (at < length)
            {
                // The word that ends with the name (of over 32 bytes here),
                // shifted down past the bytes already taken.
                in[half] = loadWord(name + length - 8) >> (8 * (at + 8 - length));
            }
        }
        const __m128i bytes = _mm_set_epi64x(static_cast<long long>(in[1]), static_cast<long long>(in[0]));
        const std::size_t bytesIn = std::min<std::size_t>(length - std::min(length, 8 * i), 16);
        const std::uint64_t inName = (std::uint64_t{1} << bytesIn) - 1;
        if (((byteMask(reservedBytes(bytes)) | byteMask(digitBytes(bytes))) & inName) != 0)
        {
            return false;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i), lowered(bytes));
    }
    setKey(words, length, key);
    return true;
}

// What each character adds to a key: its lower-case form, or Skip (digits),
// or the bracket marks.
enum : char
{
    Skip = 0,
    Open = 1,
    Close = 2
};

struct SKeyCharacters
{
    SKeyCharacters()
    {
        for (int c = 0; c < 256; ++c)
        {
            map[c] = lowerAscii(static_cast<char>(c));
        }
        for (char c = '0'; c <= '9'; ++c)
        {
            map[static_cast<unsigned char>(c)] = Skip;
        }
        map[static_cast<unsigned char>('[')] = Open;
        map[static_cast<unsigned char>(']')] = Close;
    }
    char map[256];
};

const SKeyCharacters KeyCharacters;

// The key of any name, a byte at a time up to its end or its first zero
// byte: digits and bracketed parts left out, letters lower-cased. False when
// the key would be too long.
bool anyKey(const char* name, std::size_t length, SNameKey& key)
{
    char bytes[MaxKeyLength] = {};
    std::size_t keyLength = 0;
    int depth = 0;
    for (const char* c = name; c != name + length && *c; ++c)
    {
        const char mapped = KeyCharacters.map[static_cast<unsigned char>(*c)];
        if (mapped > Close)
        {
            if (depth == 0)
            {
                if (keyLength == MaxKeyLength)
                {
                    return false;
                }
                bytes[keyLength++] = mapped;
            }
        }
        else if (mapped != Skip)
        {
            depth += mapped == Open ? 1 : -1;
        }
    }
    std::uint64_t words[MaxKeyWords];
    std::memcpy(words, bytes, sizeof(bytes));
    setKey(words, keyLength, key);
    return true;
}

// Open-addressed table of the dictionary. The dictionary owns its keys, so it
// outlives any engine restart. The listed keys come first; a display name
// that repeats one adds nothing.
class CParameterTypeDictionary
{
public:
    CParameterTypeDictionary()
    {
        const char* const* names = core::getStrings<E_SHADER_PARAMETER_TYPE>();
        for (const SKey& key : ListedKeys)
        {
            add(key.text, key.type);
        }
        for (std::uint16_t type = 0; type < ESPT_COUNT; ++type)
        {
            std::string lower(names[type]);
            std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
            add(lower, type);
        }
    }

    // The key's size as far as the caller knows it.
    enum ESize
    {
        // At most 16 bytes: a slot holding a key of its length holds zeros
        // in its upper register too.
        Narrow,
        // At most 32 bytes: the slot holds it whole.
        Wide,
        Any
    };

    template <ESize Size> E_SHADER_PARAMETER_TYPE find(const SNameKey& key) const
    {
        for (std::size_t slot = hashKey(key.low, Size == Narrow ? _mm_setzero_si128() : key.high, key.length);
             ; slot = (slot + 1) & Mask)
        {
            const SSlotKey& bytes = m_keyBytes[slot];
            const SSlotInfo& info = m_info[slot];
            const __m128i same = Size == Narrow ? _mm_cmpeq_epi8(bytes.low, key.low)
                                                : _mm_and_si128(_mm_cmpeq_epi8(bytes.low, key.low),
                                                                _mm_cmpeq_epi8(bytes.high, key.high));
            if (((_mm_movemask_epi8(same) ^ 0xFFFF) | (info.length ^ key.length)) == 0 &&
                (Size != Any || key.length <= SlotKeyLength || sameMore(info, key)))
            {
                return static_cast<E_SHADER_PARAMETER_TYPE>(info.type);
            }
            if (info.length == 0)
            {
                return ESPT_NONE;
            }
        }
    }

    std::vector<std::pair<std::string, E_SHADER_PARAMETER_TYPE>> keys() const { return m_keys; }

private:
    static constexpr std::size_t Mask = (std::size_t{1} << SlotBits) - 1;

    // A slot's first 32 key bytes, apart from the rest so that they are
    // read as two aligned registers.
    struct SSlotKey
    {
        __m128i low;
        __m128i high;
    };

    // A key of length 0 marks a free slot; no key is empty. Words past the
    // fourth lie in m_words from moreWords on.
    struct SSlotInfo
    {
        std::uint32_t moreWords = 0;
        std::uint16_t length = 0;
        std::uint16_t type = ESPT_NONE;
    };

    bool sameMore(const SSlotInfo& info, const SNameKey& key) const
    {
        std::uint64_t differ = 0;
        for (std::size_t i = 0; i < (key.length + 7) / 8 - 4; ++i)
        {
            differ |= m_words[info.moreWords + i] ^ key.more[i];
        }
        return differ == 0;
    }

    void add(std::string_view text, std::uint16_t type)
    {
        if (text.empty() || text.size() > MaxKeyLength)
        {
            return;
        }
        std::uint64_t words[MaxKeyWords] = {};
        std::memcpy(words, text.data(), text.size());
        SNameKey key;
        setKey(words, text.size(), key);
        if (find<Any>(key) != ESPT_NONE)
        {
            return;
        }
        std::size_t slot = hashKey(key.low, key.high, key.length);
        while (m_info[slot].length != 0)
        {
            slot = (slot + 1) & Mask;
        }
        m_keyBytes[slot] = {key.low, key.high};
        m_info[slot] = {static_cast<std::uint32_t>(m_words.size()), static_cast<std::uint16_t>(key.length),
                        type};
        const std::size_t wordCount = (key.length + 7) / 8;
        if (wordCount > 4)
        {
            m_words.insert(m_words.end(), words + 4, words + wordCount);
        }
        m_keys.emplace_back(text, static_cast<E_SHADER_PARAMETER_TYPE>(type));
    }

    std::vector<std::uint64_t> m_words;
    std::vector<std::pair<std::string, E_SHADER_PARAMETER_TYPE>> m_keys;
    SSlotKey m_keyBytes[Mask + 1] = {};
    SSlotInfo m_info[Mask + 1];
};

// The dictionary once built, for the look-up's fast path to read without
// the guard of a function-local static.
std::atomic<const CParameterTypeDictionary*> BuiltDictionary{nullptr};

const CParameterTypeDictionary& getDictionary()
{
    static const CParameterTypeDictionary dictionary;
    BuiltDictionary.store(&dictionary, std::memory_order_release);
    return dictionary;
}

// Where the bracketed digits that end the name start; 0 when the brackets
// hold anything else, which leaves the name to the byte-wise rules.
std::size_t indexStart(std::string_view name)
{
    std::size_t at = name.size() - 1;
    while (at > 0 && isDigit(name[at - 1]))
    {
        --at;
    }
    return at > 0 && name[at - 1] == '[' ? at - 1 : 0;
}

// Any name: the short names the fast path turns down, longer names, and
// every name until the dictionary is built. Kept out of line, so that the
// fast path calls nothing and saves no registers.
[[gnu::noinline]] E_SHADER_PARAMETER_TYPE guessFromAnyName(std::string_view name)
{
    const CParameterTypeDictionary& dictionary = getDictionary();
    const char* const text = name.data();
    const std::size_t length = name.size();
    if (length == 0)
    {
        return ESPT_NONE;
    }
    SNameKey key;
    const bool built = length > SlotKeyLength ? plainKey(text, length, key)
                       : length > 16          ? shortKey<true>(text, length, key)
                                              : shortKey<false>(text, length, key);
    if (!built && !anyKey(text, length, key))
    {
        return ESPT_NONE;
    }
    return dictionary.find<CParameterTypeDictionary::Any>(key);
}

// Position just after the first occurrence of key in the lower-cased name,
// or npos.
std::size_t findAfterKey(const char* name, const char* key, std::string& lower)
{
    lower.assign(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    const std::size_t at = lower.find(key);
    return at == std::string::npos ? at : at + std::strlen(key);
}

std::size_t findDigit(const std::string& text, std::size_t from)
{
    while (from < text.size() && !isDigit(text[from]))
    {
        ++from;
    }
    return from;
}

} // namespace

E_SHADER_PARAMETER_TYPE guessShaderParameterType(const char* name)
{
    if (!name)
    {
        return ESPT_NONE;
    }
    return guessShaderParameterType(std::string_view(name));
}

E_SHADER_PARAMETER_TYPE guessShaderParameterType(std::string_view name)
{
    const CParameterTypeDictionary* dictionary = BuiltDictionary.load(std::memory_order_acquire);
    std::size_t length = name.size();
    if (dictionary && length - 1 < SlotKeyLength)
    {
        if (name[length - 1] == ']')
        {
            // An array reports its first element, "name[0]": the key ends
            // where a digits-only index starts.
            length = indexStart(name);
        }
        SNameKey key;
        if (length > 16)
        {
            if (shortKey<true>(name.data(), length, key))
            {
                return dictionary->find<CParameterTypeDictionary::Wide>(key);
            }
        }
        else if (length > 0 && shortKey<false>(name.data(), length, key))
        {
            return dictionary->find<CParameterTypeDictionary::Narrow>(key);
        }
    }
    return guessFromAnyName(name);
}

std::uint8_t guessSubIdFromName(const char* name, const char* key)
{
    if (!name || !key)
    {
        return 0xFF;
    }
    std::string lower;
    const std::size_t after = findAfterKey(name, key, lower);
    if (after == std::string::npos)
    {
        return 0xFF;
    }
    std::uint32_t value = 0;
    std::size_t at = findDigit(lower, after);
    if (at == lower.size())
    {
        return 0xFF;
    }
    for (; at < lower.size() && isDigit(lower[at]); ++at)
    {
        value = value * 10 + static_cast<std::uint32_t>(lower[at] - '0');
        // A number past 255 names no light, sampler or plane.
        if (value > 0xFE)
        {
            return 0xFF;
        }
    }
    return static_cast<std::uint8_t>(value);
}

std::uint8_t guessSubIdFromName(const char* name, E_SHADER_PARAMETER_TYPE type)
{
    const auto tryKeys = [name](const char* first, const char* second, std::uint8_t otherwise) {
        std::uint8_t id = guessSubIdFromName(name, first);
        if (id == 0xFF && second)
        {
            id = guessSubIdFromName(name, second);
        }
        return id == 0xFF ? otherwise : id;
    };
    if (type >= ESPT_LIGHT_POSITION && type <= ESPT_LIGHT_CONE_ANGLES)
    {
        return tryKeys("light", nullptr, 0);
    }
    if (type == ESPT_CLIP_PLANE)
    {
        return tryKeys("clipplane", "clip_plane", 0);
    }
    if (type == ESPT_BONE_QUATERNIONS)
    {
        return tryKeys("bonequat", "bone_quat", 0xFF);
    }
    if (type >= ESPT_FOG_DENSITY && type <= ESPT_FOG_COLOR)
    {
        return tryKeys("fog", nullptr, 0);
    }
    if (type == ESPT_TEXTURE || type == ESPT_TEXTURE_BIAS)
    {
        return tryKeys("sampler", "texture", 0);
    }
    return 0xFF;
}

std::uint16_t sortParameters(SShaderParameterDef* definitions, std::uint16_t count)
{
    if (count == 0)
    {
        return 0;
    }
    const auto end = std::stable_partition(definitions, definitions + count, [](const SShaderParameterDef& def) {
        return detail::isAutomaticParameterType(def.Type);
    });
    return static_cast<std::uint16_t>(end - definitions);
}

core::SSharedString getLightParameterName(const char* name)
{
    if (!name)
    {
        return {};
    }
    std::string lower;
    const std::size_t after = findAfterKey(name, "light", lower);
    if (after == std::string::npos)
    {
        return {};
    }
    std::size_t digit = findDigit(lower, after);
    std::string result = "light";
    while (digit < lower.size() && isDigit(lower[digit]))
    {
        result += lower[digit++];
    }
    return core::SSharedString(result.c_str());
}

namespace detail
{

std::vector<std::pair<std::string, E_SHADER_PARAMETER_TYPE>> getShaderParameterNameKeys()
{
    return getDictionary().keys();
}

} // namespace detail

} // namespace travik::video
