/*
 * Wraps the C library's text, number, memory and file calls and adds a replaceable clock, UTF-8
 * conversion and a 6-bit text packing. Most functions depend only on their arguments. The shared
 * state is the clock source, which sits behind a mutex, plus the table of eight open files and the
 * packing alphabet, which have no lock here. Blobs pass through the current alphabet in both
 * directions, so encoder and decoder must use the same one. Field parsing goes through one
 * scanner, whose callers differ in how they treat empty fields.
 */
#include "online/KvApi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/time.h>

size_t KV_API_STRLEN(const char* text) { return std::strlen(text); }
char* KV_API_STRCPY(char* dst, const char* src) { return std::strcpy(dst, src); }
char* KV_API_STRNCPY(char* dst, const char* src, size_t count) { return std::strncpy(dst, src, count); }
char* KV_API_STRCAT(char* dst, const char* src) { return std::strcat(dst, src); }
int KV_API_STRCMP(const char* a, const char* b) { return std::strcmp(a, b); }
int KV_API_STRNCMP(const char* a, const char* b, size_t count) { return std::strncmp(a, b, count); }
// Folds both sides through unsigned char, because tolower is undefined for negative values other
// than EOF. The result is the difference of the first folded pair that differs: "ab" against "ABC"
// gives 0 - 'c' = -99.
int KV_API_STRCASECMP(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}
const char* KV_API_STRSTR(const char* text, const char* pattern) { return std::strstr(text, pattern); }

const char* KV_API_STRCHR(const char* text, char c, int direction)
{
    return direction == 1 ? std::strchr(text, c) : std::strrchr(text, c);
}

const char* KV_API_STRCHRFIND(const char* text, char c, int count)
{
    if (count < 0)
        return nullptr;
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        p = std::strchr(p, c);
        // Searching for '\0' finds the terminator itself, and stepping past that would leave the
        // text, so it counts as not found.
        if (!p || c == '\0')
            return nullptr;
        ++p;
    }
    return p;
}

char* KV_API_STRTRIM(char* text)
{
    size_t lead = 0;
    while (text[lead] == ' ')
        ++lead;
    // The + 1 moves the terminator too, and memmove is needed because source and target overlap.
    if (lead)
        std::memmove(text, text + lead, std::strlen(text + lead) + 1);
    return text;
}

// Folds only A to Z, whatever the locale. Source and target advance together, so dst may be the
// same buffer as src; a null on either side leaves dst untouched.
void KV_API_TOLOWER(const char* src, char* dst)
{
    if (!src || !dst)
        return;
    for (; *src; ++src, ++dst)
        *dst = (*src >= 'A' && *src <= 'Z') ? static_cast<char>(*src - 'A' + 'a') : *src;
    *dst = '\0';
}

char* KV_API_STRNEW(const char* text)
{
    const size_t n = std::strlen(text);
    // The trailing () zero-fills the array, which supplies the terminator that the memcpy leaves
    // out. The caller releases the copy with delete[].
    char* copy = new char[n + 1]();
    std::memcpy(copy, text, n);
    return copy;
}

// The start of field n (or null when missing) and its length.
static const char* FindField(const char* text, int n, char delim, size_t* length)
{
    if (!text || n < 0)
        return nullptr;
    const char* p = text;
    // Each pass steps over one delimiter, so adjacent delimiters enclose an empty field: in "a||c"
    // field 1 is found with length 0 and field 2 is "c".
    for (int i = 0; i < n; ++i) {
        p = std::strchr(p, delim);
        if (!p)
            return nullptr;
        ++p;
    }
    const char* end = std::strchr(p, delim);
    *length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    return p;
}

int KV_API_PARSE_DATA(const char* text, char* dst, size_t dstSize, int n, char delim)
{
    // Emptied before the search, so dst is a valid empty string on every -1 return. A dstSize of 0
    // writes nothing at all.
    if (dstSize)
        dst[0] = '\0';
    size_t length = 0;
    const char* field = FindField(text, n, delim, &length);
    if (!field || length == 0)
        return -1;
    if (dstSize) {
        // A long field is cut silently: field 1 of "f|12|i" with dstSize 2 stores "1" and still
        // returns position 2.
        const size_t copied = std::min(length, dstSize - 1);
        std::memcpy(dst, field, copied);
        dst[copied] = '\0';
    }
    return static_cast<int>(field - text);
}

// Drops the parser's result and returns 0 in every case; an empty dst is the only sign of a
// missing or empty field.
int getValue(const char* text, char* dst, size_t dstSize, int n, char delim)
{
    KV_API_PARSE_DATA(text, dst, dstSize, n, delim);
    return 0;
}

int KV_API_PARSE_DATA_NEW(const char* text, char** out, int n, char delim)
{
    size_t length = 0;
    const char* field = FindField(text, n, delim, &length);
    // A missing field still yields a one-byte empty array, so the caller owes a delete[] on either
    // path. An empty field is not missing here and returns its position, unlike in
    // KV_API_PARSE_DATA.
    if (!field) {
        *out = new char[1]();
        return -1;
    }
    // Up to the first character of the next non-empty field.
    const char* end = field + length;
    // Takes in the whole run of delimiters after the field: field 0 of "a||c" is copied as "a||".
    while (*end == delim)
        ++end;
    if (*end == '\0' && length == static_cast<size_t>(end - field))
        end = field + length;
    const size_t copied = static_cast<size_t>(end - field);
    *out = new char[copied + 1]();
    std::memcpy(*out, field, copied);
    return static_cast<int>(field - text);
}

int KV_API_ATOI(const char* text) { return text ? std::atoi(text) : 0; }
double KV_API_ATOF(const char* text) { return text ? std::atof(text) : 0.0; }

// The caller's dst must hold the longest result, 34 bytes for radix 2: a sign, 32 digits and the
// terminator. A radix outside 2 to 36 gives an empty string.
char* KV_API_ITOA(int value, char* dst, int radix)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (radix < 2 || radix > 36) {
        dst[0] = '\0';
        return dst;
    }
    char scratch[40];
    int n = 0;
    // Work in the negative range, which holds every int.
    long long v = value;
    const bool negative = v < 0;
    // Negating in long long is what makes the lowest int work: -2147483648 becomes 2147483648,
    // which an int cannot hold.
    if (negative)
        v = -v;
    // Runs at least once so that 0 prints as "0". Digits come out lowest first, so 26 in radix 16
    // is stored as 'A', '1' and reversed below to "1A".
    do {
        scratch[n++] = digits[v % radix];
        v /= radix;
    } while (v);
    char* p = dst;
    if (negative)
        *p++ = '-';
    while (n)
        *p++ = scratch[--n];
    *p = '\0';
    return dst;
}

char* KV_API_FTOA(float value, char* dst, size_t dstSize)
{
    std::snprintf(dst, dstSize, "%f", static_cast<double>(value));
    return dst;
}

char* KV_API_IP_INT2STR(uint32_t address, char* dst, size_t dstSize)
{
    std::snprintf(dst, dstSize, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 24) & 0xFF);
    return dst;
}

uint32_t KV_API_IP_STR2INT(const char* dotted)
{
    uint32_t result = 0;
    const char* p = dotted;
    // Stops early when the dots run out, leaving the remaining parts zero: "10.1" gives
    // 0x0000010A. Each part is masked to 8 bits.
    for (int part = 0; part < 4 && p; ++part) {
        result |= (static_cast<uint32_t>(std::atoi(p)) & 0xFF) << (8 * part);
        p = std::strchr(p, '.');
        if (p)
            ++p;
    }
    return result;
}

int KV_API_GET_RANDOM(const char* text)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int sum = 0;
    for (const char* p = text; p && *p; ++p)
        sum += static_cast<signed char>(*p);
    return sum + std::rand();
}

const char* KV_API_GetNationality(const char* text) { return text; }

void* KV_API_MALLOC(size_t size) { return std::malloc(size); }
void KV_API_FREE(void* block)
{
    if (block)
        std::free(block);
}
void* KV_API_MEMSET(void* buffer, int fill, size_t length) { return std::memset(buffer, fill, length); }
void* KV_API_MEMCPY(void* dst, const void* src, size_t length) { return std::memcpy(dst, src, length); }

// The clock: the default source counts from the whole second of its first
// call; a replacement is read as it is.
namespace {
std::mutex g_clockMutex;
// Empty means the default source; read and written only under g_clockMutex.
std::function<int()> g_clock;

int TimeOfDayClock()
{
    static std::once_flag once;
    static long long origin = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The origin is set once for all threads and drops the nanoseconds, so the first reading lies
    // between 0 and 999 rather than at exactly 0.
    std::call_once(once, [&] { origin = now.tv_sec; });
    const unsigned long long ms =
        static_cast<unsigned long long>(now.tv_sec - origin) * 1000u + static_cast<unsigned long long>(now.tv_nsec) / 1000000u;
    // Cut to 32 bits: the clock wraps rather than overflowing.
    return static_cast<int>(static_cast<uint32_t>(ms));
}
} // namespace

int KV_API_GET_TIME()
{
    std::function<int()> clock;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // Copied under the lock but called outside it, so a clock function may itself call
        // KV_API_SetClock without deadlock. A call already under way can still run the old
        // function after a replacement.
        clock = g_clock;
    }
    return clock ? clock() : TimeOfDayClock();
}

int KV_API_ELAPSED(int since, int now)
{
    // Unsigned subtraction is defined across the wrap: from 2147483632 to -2147483632 it yields
    // 32. The result is meaningful for intervals below 2^31 ms.
    return static_cast<int>(static_cast<uint32_t>(now) - static_cast<uint32_t>(since));
}

int KV_API_ELAPSED(int since) { return KV_API_ELAPSED(since, KV_API_GET_TIME()); }

void KV_API_SetClock(std::function<int()> clock)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

namespace {
// Slot i belongs to handle i + 1, and a null slot is free.
FILE* g_files[8] = {};
FILE* FileOf(int handle) { return handle >= 1 && handle <= 8 ? g_files[handle - 1] : nullptr; }
} // namespace

int KV_API_FILE_OPEN(const char* path, const char* mode)
{
    for (int i = 0; i < 8; ++i) {
        if (!g_files[i]) {
            // A failed fopen stores null, so the slot stays free. The caller gets 0 both for this
            // and for a full table.
            g_files[i] = std::fopen(path, mode);
            return g_files[i] ? i + 1 : 0;
        }
    }
    return 0;
}

int KV_API_FILE_CLOSE(int handle)
{
    FILE* f = FileOf(handle);
    if (!f)
        return EOF;
    // The slot is released before fclose, so the handle is gone even if closing reports an error,
    // and a second close returns EOF.
    g_files[handle - 1] = nullptr;
    return std::fclose(f);
}

size_t KV_API_FILE_READ(void* buffer, size_t size, size_t count, int handle)
{
    FILE* f = FileOf(handle);
    return f ? std::fread(buffer, size, count, f) : 0;
}

size_t KV_API_FILE_WRITE(const void* buffer, size_t size, size_t count, int handle)
{
    FILE* f = FileOf(handle);
    return f ? std::fwrite(buffer, size, count, f) : 0;
}

long KV_API_FILE_GET_LENGTH(int handle)
{
    FILE* f = FileOf(handle);
    if (!f || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(f);
    // Leaves the file at its start wherever it stood before, so asking for the length in mid-read
    // rewinds it.
    std::fseek(f, 0, SEEK_SET);
    return length;
}

// Encodes each unit by itself, so the halves of a surrogate pair take three bytes each;
// ConvertUTF8ToUnicode restores the same two units. A zero unit becomes a zero byte, so use the
// returned count rather than strlen when the text may hold one.
int ConvertUnicodeToUTF8(unsigned char* dst, const uint16_t* units, int count)
{
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t u = units[i];
        if (u < 0x80) {
            dst[n++] = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            dst[n++] = static_cast<unsigned char>(0xC0 | (u >> 6));
            dst[n++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            // For example 0x20AC becomes E2 82 AC.
            dst[n++] = static_cast<unsigned char>(0xE0 | (u >> 12));
            dst[n++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            dst[n++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    dst[n] = 0;
    return n;
}

int ConvertUTF8ToUnicode(uint16_t* dst, const unsigned char* bytes, int length)
{
    int n = 0;
    auto at = [&](int i) { return i < length ? bytes[i] : 0; };
    for (int i = 0; i < length;) {
        const unsigned char b = bytes[i];
        // The three-byte test must come first, since such a lead byte also passes the two-byte
        // test below.
        if ((b & 0xE0) == 0xE0) {
            dst[n++] = static_cast<uint16_t>(((b & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F));
            i += 3;
        } else if ((b & 0xC0) == 0xC0) {
            dst[n++] = static_cast<uint16_t>(((b & 0x1F) << 6) | (at(i + 1) & 0x3F));
            i += 2;
        } else {
            // ASCII passes unchanged; a stray byte from 0x80 to 0xBF is sign-extended, so 0x80
            // becomes 0xFF80.
            dst[n++] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(b)));
            i += 1;
        }
    }
    dst[n] = 0;
    return n;
}

int TranslateUtf82Unicode(uint16_t** out, const unsigned char* bytes, int length, bool allocate)
{
    if (allocate)
        *out = new uint16_t[static_cast<size_t>(length) + 1];
    // Clears length + 1 units before decoding, so without allocate *out must already point to that
    // much room, however short the decoded text turns out.
    std::memset(*out, 0, (static_cast<size_t>(length) + 1) * sizeof(uint16_t));
    return ConvertUTF8ToUnicode(*out, bytes, length);
}

int TranslateUnicode2Utf8(unsigned char** out, const uint16_t* units, int count, bool allocate)
{
    // The worst case of three bytes per unit. All of it is cleared, so a caller's own buffer needs
    // this full size even for plain ASCII.
    const size_t size = 3 * static_cast<size_t>(count) + 1;
    if (allocate)
        *out = new unsigned char[size];
    std::memset(*out, 0, size);
    return ConvertUnicodeToUTF8(*out, units, count);
}

// The blob alphabet and its reverse table.
const char* const SSEncDec_DefaultAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

namespace {
// Holds the alphabet in both directions: value to character, and character to value with -1 for
// characters outside it. The constructor reads 64 characters unchecked, so its input must be at
// least that long.
struct Alphabet
{
    char chars[64];
    signed char keys[256];
    explicit Alphabet(const char* a)
    {
        std::memset(keys, -1, sizeof keys);
        for (int i = 0; i < 64; ++i) {
            chars[i] = a[i];
            keys[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
        }
    }
};
Alphabet g_alphabet(SSEncDec_DefaultAlphabet);
} // namespace

bool SSEncDec_SetAlphabet(const char* alphabet)
{
    if (!alphabet || std::strlen(alphabet) != 64)
        return false;
    bool seen[256] = {};
    for (int i = 0; i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(alphabet[i]);
        // The four listed characters have a meaning of their own in form-encoded data, where the
        // blob travels as a field value.
        if (seen[c] || c <= ' ' || c >= 0x7F || std::strchr("&=+%", c))
            return false;
        seen[c] = true;
    }
    // Replaced only after all 64 characters pass. Blobs made earlier then no longer decode to
    // their original bytes.
    g_alphabet = Alphabet(alphabet);
    return true;
}

char SSEncDec_GetCharFromKeyByIndex(int index) { return g_alphabet.chars[index & 63]; }

int SSEncDec_GetKeyFromChar(char c) { return g_alphabet.keys[static_cast<unsigned char>(c)]; }

std::string SSEncDec_ByteArray2Blob(const unsigned char* bytes, size_t n)
{
    if (n == 0)
        return {};
    const char* a = g_alphabet.chars;
    const size_t whole = n / 3;
    const size_t tail = n % 3;
    // Prefilled with the zero character, which supplies the extra one for whole triples: 3 bytes
    // give 5 characters, 4 give 6 and 5 give 7.
    std::string blob(whole * 4 + (tail == 0 ? 1 : tail + 1), a[0]);
    char* out = blob.data();
    const unsigned char* in = bytes;
    for (size_t i = 0; i < whole; ++i, in += 3, out += 4) {
        // The first byte goes into the lowest bits, the reverse of standard Base64, so a stock
        // Base64 decoder cannot read the result.
        const uint32_t v = in[0] | (in[1] << 8) | (in[2] << 16);
        out[0] = a[v & 63];
        out[1] = a[(v >> 6) & 63];
        out[2] = a[(v >> 12) & 63];
        out[3] = a[v >> 18];
    }
    if (tail) {
        // One leftover byte fills two characters and two fill three. With the default alphabet "A"
        // (65) splits into 65 & 63 = 1 and 65 >> 6 = 1, giving "BB".
        const uint32_t v = in[0] | (tail == 2 ? in[1] << 8 : 0);
        out[0] = a[v & 63];
        out[1] = a[(v >> 6) & 63];
        if (tail == 2)
            out[2] = a[v >> 12];
    }
    return blob;
}

std::string SSEncDec_String2Blob(const char* text)
{
    // A null text counts as length 0 and gives an empty blob without being read.
    return SSEncDec_ByteArray2Blob(reinterpret_cast<const unsigned char*>(text), text ? std::strlen(text) : 0);
}

std::string SSEncDec_Blob2ByteArray(const char* blob, size_t length)
{
    // Rounding down discards the padding bits, including the extra character after whole triples:
    // 5 characters give 30 / 8 = 3 bytes.
    const size_t m = length * 6 / 8;
    std::string out(m, '\0');
    uint32_t bits = 0;
    int held = 0;
    size_t o = 0;
    for (size_t i = 0; i < length && o < m; ++i) {
        const int key = SSEncDec_GetKeyFromChar(blob[i]);
        // An unknown character still takes up its six bits, so the bytes after it stay aligned.
        // New bits enter above those held: "BB" gives 1 | 1 << 6 = 65, which is "A".
        bits |= static_cast<uint32_t>(key < 0 ? 0 : key) << held;
        held += 6;
        if (held >= 8) {
            out[o++] = static_cast<char>(bits & 0xFF);
            bits >>= 8;
            held -= 8;
        }
    }
    return out;
}

std::string SSEncDec_Blob2String(const char* blob) { return SSEncDec_Blob2ByteArray(blob, std::strlen(blob)); }
