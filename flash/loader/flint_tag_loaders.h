// Tag loaders shared between the loader files, the zlib routine the image
// tags read with, and the import hook.
#pragma once

namespace flint
{

class stream;
class rt_file;
class membuf;
class bitmap_info;
class movie_definition_sub;

void place_object_2_loader(stream* in, int tag_type, movie_definition_sub* def);
void remove_object_2_loader(stream* in, int tag_type, movie_definition_sub* def);
void define_sound_loader(stream* in, int tag_type, movie_definition_sub* def);
void start_sound_loader(stream* in, int tag_type, movie_definition_sub* def);

// Inflates a zlib stream read from the file into the buffer (resized to the
// bytes produced, at most max_output), taking at most max_input bytes of
// input; stops at the stream's end, an error, a full output or input that ran
// out. Returns the bytes produced.
int inflate_wrapper(rt_file* in, membuf* out, int max_output, int max_input);

// Reads the rest of the open tag (at most max_bytes) into out, as far as the
// input holds it; returns the bytes read.
int read_tag_rest(stream* in, membuf* out, int max_bytes = 0x7FFFFFFF);

// Decodes the zlib part of a DefineBitsLossless (or, with alpha,
// DefineBitsLossless2) tag of the given format; left is the bytes left in the
// tag. Null for an unknown format or a size past the decoding cap.
bitmap_info* decode_lossless(stream* in, bool with_alpha, int format, int width, int height, int left);

// How ImportAssets finds the movie a URL names: the host loads it (and keeps
// it alive) and answers its definition, or null.
using import_resolver = movie_definition_sub* (*)(const char* url);
void set_import_resolver(import_resolver resolver);

} // namespace flint
