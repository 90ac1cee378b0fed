/*
 * Pins the rules of the memory and C-file streams as their callers see them: where seeks land,
 * what a read at the end returns, who owns a block and when no cursor is made. Streams come from
 * the built-in factories by type number and are held by StreamPtr, while CursorPtr hands each
 * cursor back to the stream that made it. So a stream has to be declared before its cursors, which
 * are then destroyed first.
 */
#include "audio/testing/AudioTestSupport.h"

#include "audio/decoders/Factories.h"
#include "audio/io/StreamCFile.h"
#include "audio/io/StreamMemoryBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace melto::test
{
namespace
{

struct StreamDeleter
{
    void operator()(StreamInterface* stream) const { delete stream; }
};
using StreamPtr = std::unique_ptr<StreamInterface, StreamDeleter>;

struct CursorPtr
{
    StreamInterface* stream;
    StreamCursorInterface* cursor;
    ~CursorPtr() { stream->DestroyCursor(cursor); }
    StreamCursorInterface* operator->() const { return cursor; }
};

// The parameters live only until this returns, so the stream has to take what it needs from them
// while it is being built.
StreamPtr memoryStream(void* data, int size, bool copy, bool owning)
{
    StreamMemoryBufferParams params{data, size, copy, owning};
    return StreamPtr(BuiltInStreamFactory(MELTO_STREAM_MEMORY_BUFFER)(&params));
}

// Stops at the first Read that gives nothing and doesn't ask EndOfStream, which the file cursor
// reports one byte early. "abcdef" takes a read of 5 bytes and one of 1.
std::string readAll(StreamCursorInterface* cursor)
{
    std::string bytes;
    unsigned char buffer[5];
    for (int got = 0; (got = cursor->Read(buffer, sizeof(buffer))) > 0;)
        bytes.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(got));
    return bytes;
}

TEST(MemoryStream, SeekFromEndLandsOnLastByte)
{
    char data[] = "abcdef";
    StreamPtr stream = memoryStream(data, 6, false, false);
    EXPECT_EQ(stream->GetType(), 0);
    CursorPtr cursor{stream.get(), stream->CreateNewCursor()};
    // Offsets from the end count backwards from the last byte: here 6 - 1 - 0 = 5, and further
    // down an offset of 2 gives 3.
    ASSERT_EQ(cursor->Seek(0, MELTO_STREAM_SEEK_END), 0);
    EXPECT_EQ(cursor->Tell(), 5);
    EXPECT_FALSE(cursor->EndOfStream());
    unsigned char byte = 0;
    // Asks for 4 bytes with room for one: the cursor must cut the count to the single byte left.
    EXPECT_EQ(cursor->Read(&byte, 4), 1);
    EXPECT_EQ(byte, 'f');
    EXPECT_TRUE(cursor->EndOfStream());
    EXPECT_EQ(cursor->Read(&byte, 1), 0);

    EXPECT_EQ(cursor->Seek(2, MELTO_STREAM_SEEK_END), 0);
    EXPECT_EQ(cursor->Tell(), 3);
    EXPECT_EQ(cursor->Seek(-1, MELTO_STREAM_SEEK_CUR), 0);
    EXPECT_EQ(cursor->Tell(), 2);
    // The position just past the last byte is allowed, but 7 and -1 fail and leave the cursor at
    // 6.
    EXPECT_EQ(cursor->Seek(6, MELTO_STREAM_SEEK_SET), 0);
    EXPECT_EQ(cursor->Seek(7, MELTO_STREAM_SEEK_SET), -1);
    EXPECT_EQ(cursor->Seek(-1, MELTO_STREAM_SEEK_SET), -1);
    EXPECT_EQ(cursor->Tell(), 6);
}

TEST(MemoryStream, ReadRefPointsIntoTheBlock)
{
    char data[] = "abcdef";
    StreamPtr stream = memoryStream(data, 6, false, false);
    CursorPtr cursor{stream.get(), stream->CreateNewCursor()};
    EXPECT_TRUE(cursor->AllowBufferReference());
    unsigned char* at = nullptr;
    EXPECT_EQ(cursor->ReadRef(at, 4), 4);
    EXPECT_EQ(at, reinterpret_cast<unsigned char*>(data));
    // Only 2 of the 6 bytes are left, and the pointer has moved on by the 4 already taken.
    EXPECT_EQ(cursor->ReadRef(at, 4), 2);
    EXPECT_EQ(at, reinterpret_cast<unsigned char*>(data) + 4);
    EXPECT_EQ(cursor->ReadRef(at, 0), 0);
}

TEST(MemoryStream, OwnershipFlags)
{
    // Copy without owning: the stream keeps its own copy.
    char* caller = static_cast<char*>(MeltoAlloc(4));
    std::memcpy(caller, "wxyz", 4);
    StreamPtr copied = memoryStream(caller, 4, true, false);
    // Wiping and freeing the caller's block shows whether the stream still looks at it.
    std::memset(caller, 0, 4);
    MeltoFree(caller);
    {
        CursorPtr cursor{copied.get(), copied->CreateNewCursor()};
        EXPECT_EQ(readAll(cursor.cursor), "wxyz");
    }

    // Owning: the stream takes the block and frees it (the leak checker
    // would report it otherwise), with or without the copy flag.
    for (bool copy : {false, true})
    {
        char* given = static_cast<char*>(MeltoAlloc(3));
        std::memcpy(given, "own", 3);
        StreamPtr owning = memoryStream(given, 3, copy, true);
        CursorPtr cursor{owning.get(), owning->CreateNewCursor()};
        unsigned char* at = nullptr;
        EXPECT_EQ(cursor->ReadRef(at, 3), 3);
        // The same address comes back even with the copy flag set, since owning goes before
        // copying.
        EXPECT_EQ(at, reinterpret_cast<unsigned char*>(given));
    }

    StreamPtr empty(BuiltInStreamFactory(MELTO_STREAM_MEMORY_BUFFER)(nullptr));
    EXPECT_EQ(empty->Size(), 0);
    EXPECT_EQ(empty->CreateNewCursor(), nullptr);
}

class CFileStreamTest : public AudioFolderTest
{
protected:
    StreamPtr fileStream(const std::string& relative)
    {
        // This string is gone once the helper returns while the tests make cursors later, so the
        // stream can't rely on the pointer it is given.
        const std::string full = path(relative);
        return StreamPtr(BuiltInStreamFactory(MELTO_STREAM_C_FILE)(const_cast<char*>(full.c_str())));
    }
};

TEST_F(CFileStreamTest, EndOfStreamOneByteEarly)
{
    writeFile("tone.raw", "0123456789");
    StreamPtr stream = fileStream("tone.raw");
    EXPECT_EQ(stream->GetType(), 1);
    EXPECT_EQ(stream->Size(), 10);
    CursorPtr cursor{stream.get(), stream->CreateNewCursor()};
    ASSERT_NE(cursor.cursor, nullptr);
    EXPECT_FALSE(cursor->AllowBufferReference());
    unsigned char buffer[16];
    EXPECT_EQ(cursor->Read(buffer, 8), 8);
    EXPECT_FALSE(cursor->EndOfStream());
    EXPECT_EQ(cursor->Read(buffer, 1), 1);
    // Position 9 of 10 already counts as the end, though the read after it still gives the last
    // byte.
    EXPECT_TRUE(cursor->EndOfStream());
    EXPECT_EQ(cursor->Read(buffer, 16), 1);
    EXPECT_EQ(buffer[0], '9');

    EXPECT_EQ(cursor->Seek(0, MELTO_STREAM_SEEK_END), 0);
    EXPECT_EQ(cursor->Tell(), 9);
    EXPECT_EQ(cursor->Read(buffer, 1), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(cursor->Seek(-4, MELTO_STREAM_SEEK_CUR), 0);
    EXPECT_EQ(readAll(cursor.cursor), "6789");
    EXPECT_EQ(cursor->Seek(11, MELTO_STREAM_SEEK_SET), -1);
    EXPECT_EQ(cursor->Seek(2, MELTO_STREAM_SEEK_SET), 0);
    EXPECT_EQ(cursor->Tell(), 2);
}

TEST_F(CFileStreamTest, TwoCursorsKeepTheirOwnPositions)
{
    writeFile("tone.raw", "abcdef");
    StreamPtr stream = fileStream("tone.raw");
    CursorPtr first{stream.get(), stream->CreateNewCursor()};
    CursorPtr second{stream.get(), stream->CreateNewCursor()};
    unsigned char byte = 0;
    first->Seek(3, MELTO_STREAM_SEEK_SET);
    first->Read(&byte, 1);
    EXPECT_EQ(byte, 'd');
    // With a shared position this would give only "ef".
    EXPECT_EQ(readAll(second.cursor), "abcdef");
}

TEST_F(CFileStreamTest, EmptyOrMissingFileGivesNoCursor)
{
    writeFile("empty.raw", "");
    for (const char* name : {"empty.raw", "missing.raw"})
    {
        StreamPtr stream = fileStream(name);
        EXPECT_EQ(stream->Size(), 0) << name;
        EXPECT_EQ(stream->CreateNewCursor(), nullptr) << name;
    }
    StreamPtr unnamed(BuiltInStreamFactory(MELTO_STREAM_C_FILE)(nullptr));
    EXPECT_EQ(unnamed->CreateNewCursor(), nullptr);
}

TEST_F(CFileStreamTest, ReadsAnArchiveEntry)
{
    ASSERT_TRUE(runPython("import zipfile\n"
                          "with zipfile.ZipFile('file00a.bin', 'w') as z:\n"
                          "    z.writestr('pad.wav', b'p' * 33)\n"
                          "    z.writestr('snd/hit.wav', b'hit sound')\n"));
    ASSERT_EQ(FileSystemInterface::GetInstance()->SetArchive(path("file00a.bin").c_str(), true, true, false),
              0);
    // The index ignores case and folders, so the full path of "HIT.wav" is reduced to "hit.wav"
    // and finds "snd/hit.wav".
    StreamPtr stream = fileStream("HIT.wav");
    EXPECT_EQ(stream->Size(), 9);
    CursorPtr cursor{stream.get(), stream->CreateNewCursor()};
    EXPECT_EQ(readAll(cursor.cursor), "hit sound");
    EXPECT_EQ(cursor->Seek(0, MELTO_STREAM_SEEK_END), 0);
    // The end is that of the entry, not of the archive: 9 - 1 = 8, its last byte.
    EXPECT_EQ(readAll(cursor.cursor), "d");
}

TEST(BuiltInFactories, TypeNumbers)
{
    EXPECT_EQ(BuiltInStreamFactory(2), nullptr);
    EXPECT_EQ(BuiltInStreamFactory(-1), nullptr);
    EXPECT_EQ(BuiltInDecoderFactory(5), nullptr);
    for (int type = 0; type < kBuiltInDecoderTypes; ++type)
    {
        DecoderFactory factory = BuiltInDecoderFactory(type);
        // A number may have no decoder built in; those that have one must report the same number.
        if (!factory)
            continue;
        DecoderInterface* decoder = factory(nullptr);
        EXPECT_EQ(decoder->GetType(), type);
        delete decoder;
    }
}

} // namespace
} // namespace melto::test
