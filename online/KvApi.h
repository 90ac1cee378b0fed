// The online client's porting layer: string, number, memory, time and file
// helpers under one prefix, and the 6-bit text packing of web requests.
// Every time-out of the online client reads KV_API_GET_TIME, whose source is
// one injectable clock (KV_API_SetClock), so tests drive time by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Strings. Texts are zero-terminated; dst buffers are the caller's.
size_t KV_API_STRLEN(const char* text);
char* KV_API_STRCPY(char* dst, const char* src);
char* KV_API_STRNCPY(char* dst, const char* src, size_t count);
char* KV_API_STRCAT(char* dst, const char* src);
int KV_API_STRCMP(const char* a, const char* b);
int KV_API_STRNCMP(const char* a, const char* b, size_t count);
int KV_API_STRCASECMP(const char* a, const char* b);
const char* KV_API_STRSTR(const char* text, const char* pattern);
// direction 1: first occurrence; any other: last.
const char* KV_API_STRCHR(const char* text, char c, int direction);
// Just past the count-th occurrence of c; the text itself for 0; null for a
// negative count or fewer occurrences.
const char* KV_API_STRCHRFIND(const char* text, char c, int count);
// Removes leading spaces in place; trailing ones stay.
char* KV_API_STRTRIM(char* text);
void KV_API_TOLOWER(const char* src, char* dst);
char* KV_API_STRNEW(const char* text);
// Field n of text split at delim, copied into dst (at most dstSize - 1
// bytes, zero-terminated). Returns the field's position, or -1 when it is
// empty or missing.
int KV_API_PARSE_DATA(const char* text, char* dst, size_t dstSize, int n, char delim);
int getValue(const char* text, char* dst, size_t dstSize, int n, char delim);
// The text from field n up to the first character of the next non-empty
// field (so the delimiters after it stay), in a new array; -1 when missing.
int KV_API_PARSE_DATA_NEW(const char* text, char** out, int n, char delim);

// Numbers.
int KV_API_ATOI(const char* text);
double KV_API_ATOF(const char* text);
char* KV_API_ITOA(int value, char* dst, int radix);
char* KV_API_FTOA(float value, char* dst, size_t dstSize);
char* KV_API_IP_INT2STR(uint32_t address, char* dst, size_t dstSize);
uint32_t KV_API_IP_STR2INT(const char* dotted);
int KV_API_GET_RANDOM(const char* text);
const char* KV_API_GetNationality(const char* text);

// Memory.
void* KV_API_MALLOC(size_t size);
void KV_API_FREE(void* block);
void* KV_API_MEMSET(void* buffer, int fill, size_t length);
void* KV_API_MEMCPY(void* dst, const void* src, size_t length);

// Time: the online clock in milliseconds. By default a monotonic clock,
// counted from the whole second of the first call. KV_API_SetClock replaces
// the source for every caller (an empty function restores the default).
// The clock is 32 bits wide and wraps (after 24.8 days it goes negative):
// intervals are taken with KV_API_ELAPSED, never by subtracting stamps.
int KV_API_GET_TIME();
void KV_API_SetClock(std::function<int()> clock);
// Milliseconds from the stamp to now, as the wrap-safe difference of the
// two 32-bit times (negative only for a stamp ahead of now).
int KV_API_ELAPSED(int since);
int KV_API_ELAPSED(int since, int now);

// Files: handles 1 to 8; 0 means none.
int KV_API_FILE_OPEN(const char* path, const char* mode);
int KV_API_FILE_CLOSE(int handle);
size_t KV_API_FILE_READ(void* buffer, size_t size, size_t count, int handle);
size_t KV_API_FILE_WRITE(const void* buffer, size_t size, size_t count, int handle);
long KV_API_FILE_GET_LENGTH(int handle);

// Debug output: formats nothing and prints nothing (no traffic is ever
// logged by the online client).
inline void KV_DEBUG_OUT(const char*, ...) {}

// 16-bit text (zero-terminated unsigned 16-bit units) and UTF-8.
// Encodes count units (1, 2 or 3 bytes each) and a terminator; dst needs
// 3 * count + 1 bytes. Returns the bytes written.
int ConvertUnicodeToUTF8(unsigned char* dst, const uint16_t* units, int count);
// Decodes length bytes (a sequence cut by the end reads zero bits for the
// missing bytes); dst needs length + 1 units. Returns the units written.
int ConvertUTF8ToUnicode(uint16_t* dst, const unsigned char* bytes, int length);
// The same into a new array (allocate set) or into *out; the caller frees a
// new array with delete[].
int TranslateUtf82Unicode(uint16_t** out, const unsigned char* bytes, int length, bool allocate);
int TranslateUnicode2Utf8(unsigned char** out, const uint16_t* units, int count, bool allocate);

// The 6-bit text packing. The alphabet is configuration: it must be the one
// the service decodes (the reference service uses the URL-safe default).
extern const char* const SSEncDec_DefaultAlphabet;
// Sets the 64-character alphabet; false (and nothing changed) unless it has
// 64 distinct characters, none of them '\0', '&', '=', '+', '%' or a blank.
bool SSEncDec_SetAlphabet(const char* alphabet);
char SSEncDec_GetCharFromKeyByIndex(int index);
// -1 for a character outside the alphabet.
int SSEncDec_GetKeyFromChar(char c);
// The packed text of n bytes: ceil(8n/6) characters, one more (value 0)
// when n is a positive multiple of 3.
std::string SSEncDec_ByteArray2Blob(const unsigned char* bytes, size_t n);
std::string SSEncDec_String2Blob(const char* text);
// Decodes floor(6 * length / 8) bytes; characters outside the alphabet
// count as 0.
std::string SSEncDec_Blob2ByteArray(const char* blob, size_t length);
std::string SSEncDec_Blob2String(const char* blob);
