#pragma once

#include "audio/io/Stream.h"

#include <cstdio>

namespace melto
{

// A read-only stdio FILE over a stream cursor, for decoding libraries that
// read through stdio: fread, fgetc (EOF at the end), fseek with the standard
// origins and ftell reach the cursor. fclose releases the FILE only; the
// cursor stays its owner's. Null when the FILE cannot be made.
FILE* OpenStreamCursorAsFile(StreamCursorInterface* cursor);

} // namespace melto
