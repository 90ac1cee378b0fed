/*
 * Makes a stream cursor readable as a stdio FILE by giving fopencookie callbacks that forward
 * reads and seeks to it. The cursor must outlive the FILE, which keeps only a pointer to it.
 */
#include "audio/io/StreamFile.h"

#include <stdio_ext.h>

namespace melto
{

namespace
{

ssize_t readCursor(void* cookie, char* buffer, size_t size)
{
    auto* cursor = static_cast<StreamCursorInterface*>(cookie);
    const int want = size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
    const int got = cursor->Read(reinterpret_cast<unsigned char*>(buffer), want);
    return got > 0 ? got : 0;
}

// Standard seek semantics: from the end means past the last byte.
int seekCursor(void* cookie, off64_t* offset, int whence)
{
    auto* cursor = static_cast<StreamCursorInterface*>(cookie);
    int64_t target = *offset;
    if (whence == SEEK_CUR)
        target += cursor->Tell();
    else if (whence == SEEK_END)
    {
        // The end is found by moving the cursor to the last byte, so its position is saved and
        // restored. With 100 bytes it lands on 99, the end is 100, and an offset of -10 gives 90.
        const int keep = cursor->Tell();
        if (cursor->Seek(0, MELTO_STREAM_SEEK_END) != 0)
            return -1;
        target += int64_t{cursor->Tell()} + 1;
        cursor->Seek(keep, MELTO_STREAM_SEEK_SET);
    }
    if (target < 0 || target > INT32_MAX ||
        cursor->Seek(static_cast<int>(target), MELTO_STREAM_SEEK_SET) != 0)
        return -1;
    *offset = cursor->Tell();
    return 0;
}

int closeCursor(void*)
{
    // Nothing to release: the cursor belongs to the caller.
    return 0;
}

} // namespace

FILE* OpenStreamCursorAsFile(StreamCursorInterface* cursor)
{
    if (!cursor)
        return nullptr;
    FILE* file =
        fopencookie(cursor, "rb", cookie_io_functions_t{readCursor, nullptr, seekCursor, closeCursor});
    // One thread reads a cursor at a time: no locking per byte.
    if (file)
        __fsetlocking(file, FSETLOCKING_BYCALLER);
    return file;
}

} // namespace melto
