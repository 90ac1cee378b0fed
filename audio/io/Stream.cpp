/*
 * Computes seek targets for stream cursors and measures streams through them.
 */
#include "audio/io/Stream.h"

namespace melto
{

int64_t StreamSeekTarget(int offset, int origin, int64_t position, int64_t size)
{
    switch (origin)
    {
    case MELTO_STREAM_SEEK_SET:
        return offset;
    case MELTO_STREAM_SEEK_CUR:
        return position + offset;
    case MELTO_STREAM_SEEK_END:
        // With size 100, offset 0 gives 99 and offset 10 gives 89; an empty stream gives -1, which
        // cursors refuse.
        return size - 1 - offset;
    default:
        return position;
    }
}

int64_t StreamCursorSize(StreamCursorInterface* cursor)
{
    if (!cursor)
        return 0;
    const int keep = cursor->Tell();
    const int64_t size = cursor->Seek(0, MELTO_STREAM_SEEK_END) == 0 ? int64_t{cursor->Tell()} + 1 : 0;
    cursor->Seek(keep, MELTO_STREAM_SEEK_SET);
    return size;
}

} // namespace melto
