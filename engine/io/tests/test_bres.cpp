// Resource images written by tools/bresgen, loaded in place and streamed.
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CReadFile.h"
#include "engine/io/archive/ResFile.h"
#include "engine/io/tests/IoTestSupport.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace travik::io::test
{
namespace
{

using res::Array;
using res::File;
using res::Ref;

// Streams an image from an engine read file.
class ReadFileReader : public res::FileReader
{
public:
    // Borrows the file: nothing here drops it, so the reader has to go out of use before the
    // caller releases it.
    explicit ReadFileReader(IReadFile* file) : m_file(file) {}
    long tell() override { return m_file->getPos(); }
    int read(void* buffer, unsigned int size) override { return m_file->read(buffer, size); }
    bool seek(long offset, bool relative) override
    {
        return m_file->seek(static_cast<std::int32_t>(offset), relative);
    }
    long getSize() override { return m_file->getSize(); }

private:
    IReadFile* m_file;
};

// The records bresgen.py writes (see its description of each file).
struct PlainRoot
{
    // The record is laid over the loaded bytes, so the order and width of its fields have to match
    // what the generator writes. In plain.bres the root starts at file offset 140, which makes
    // this reference the word at 140 that several bad cases overwrite.
    Ref<char> name;
    std::uint32_t count;
    // Naming the type with struct declares Child in the enclosing namespace, so it can be used
    // here before its definition below.
    Ref<struct Child> children;
    Ref<std::uint32_t> first;
    std::uint32_t plain;
    Ref<std::uint32_t> none;
};
struct Child
{
    Ref<char> name;
    std::uint32_t value;
};
struct SharedRoot
{
    Ref<char> name;
    std::uint32_t count;
    Ref<std::uint32_t> numbers;
    Ref<char> greeting;
};
// Its references cover each kind of target: the body, the two segments and the companion. In
// main.bres the root is at 172, so segment0, the fourth word, sits at 184, the place patched by
// "value between segment starts".
struct MainRoot
{
    Ref<char> name;
    std::uint32_t count;
    Ref<std::uint32_t> numbers;
    Ref<std::uint32_t> segment0;
    Ref<std::uint32_t> segment1;
    Ref<char> sharedGreeting;
    Ref<std::uint32_t> sharedNumbers;
    Ref<std::uint32_t> first;
    std::uint32_t plain;
    Ref<std::uint32_t> none;
};

// The root record begins where the string table ends, so that header field doubles as its file
// offset. The lookup goes through get, so a refused file gives null instead of a pointer into
// unchecked bytes.
template <class T> const T* rootOf(const File& file)
{
    return file.get(Ref<T>{file.getHeader().stringTableEnd});
}

// Copies the word because the bytes of a string need not be aligned for a 32-bit read. The caller
// has to make sure that at + 4 lies within the string.
std::uint32_t word(const std::string& bytes, std::size_t at)
{
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    return value;
}

void setWord(std::string& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

// The images are generated once for the whole suite, while loader, requests and companions are set
// up per test. The loader is a plain function pointer, so it reaches the running test through
// s_test.
class BresTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "nl-bres-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
        // pattern holds the real folder name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Stored before the generator runs, so that teardown knows the folder even when the
        // generator fails.
        s_folder = pattern;
        const std::string command =
            "/usr/bin/python3 '" + travik::test::sourceDir() + "/tools/bresgen/bresgen.py' '" + s_folder.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing, so cleanup
        // cannot fail the suite.
        fs::remove_all(s_folder, ignored);
    }

    void SetUp() override
    {
        s_test = this;
        File::ExternalFileLoader = &BresTest::loadCompanion;
    }

    void TearDown() override
    {
        // The loader is unhooked before s_test is cleared, because loadCompanion dereferences
        // s_test without a check. Companions are destroyed in between, which also empties the slot
        // they occupy.
        File::ExternalFileLoader = nullptr;
        m_companions.clear();
        s_test = nullptr;
    }

    static std::string bytesOf(const std::string& name)
    {
        std::ifstream in(s_folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // True when the image is valid, like the inverse of Init's result.
    static bool streamFromDisk(File& file, const std::string& name)
    {
        IReadFile* read = createReadFile((s_folder / name).c_str());
        if (!read)
        {
            return false;
        }
        // The reader lives on the stack and the read file is dropped right after Init, so all
        // streaming has to be finished when Init returns. Init gives nonzero on failure, hence the
        // inverted result.
        ReadFileReader reader(read);
        const bool failed = file.Init(&reader);
        read->drop();
        return !failed;
    }

    static bool streamBytes(File& file, const std::string& bytes)
    {
        CMemoryReadFile read(bytes.data(), static_cast<std::int32_t>(bytes.size()), "bytes", false);
        ReadFileReader reader(&read);
        return !file.Init(&reader);
    }

    // The buffer outlives the file; a vector of words keeps it aligned.
    static bool loadInPlace(File& file, std::vector<std::uint32_t>& buffer, const std::string& bytes)
    {
        // Rounds up to whole words and zeroes the padding: 59 bytes need (59 + 3) / 4 = 15 words,
        // or 60 bytes. Init is still told 59, so the padding cannot make a short image pass as a
        // complete one.
        buffer.assign((bytes.size() + 3) / 4, 0);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!bytes.empty())
        {
            std::memcpy(buffer.data(), bytes.data(), bytes.size());
        }
        return !file.Init(buffer.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // Runs inside the Init of the image that asks for a companion. It returns nothing to that
    // image: the companion registers itself in its slot while it loads, and the map merely keeps
    // it alive.
    static void loadCompanion(const char* name)
    {
        s_test->m_requests.push_back(name);
        // A hook replaces the normal load completely, though the request has already been recorded
        // by then.
        if (s_test->m_companionHook)
        {
            s_test->m_companionHook(name);
            return;
        }
        auto file = std::make_unique<File>();
        // The result is dropped on purpose here: a companion that fails to load is still stored,
        // and tests that depend on it check isValid themselves.
        streamFromDisk(*file, name);
        s_test->m_companions[name] = std::move(file);
    }

    File* companion(const std::string& name) const
    {
        const auto found = m_companions.find(name);
        return found == m_companions.end() ? nullptr : found->second.get();
    }

    static inline fs::path s_folder;
    static inline BresTest* s_test = nullptr;
    std::vector<std::string> m_requests;
    std::function<void(const char*)> m_companionHook;
    std::map<std::string, std::unique_ptr<File>> m_companions;
};

// The ASSERT macros return from this helper only, so a calling test carries on after a failure
// here. The file must also be the latest one loaded into slot 0, since the slot pointer is
// compared with it.
void expectPlainContent(const File& file)
{
    ASSERT_TRUE(file.isValid());
    const PlainRoot* root = rootOf<PlainRoot>(file);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(file.getString(root->name), "plain-root");
    ASSERT_EQ(root->count, 2u);
    const Child* children = file.get(root->children, root->count);
    ASSERT_NE(children, nullptr);
    EXPECT_STREQ(file.getString(children[0].name), "first");
    EXPECT_EQ(children[0].value, 1u);
    EXPECT_STREQ(file.getString(children[1].name), "second");
    EXPECT_EQ(children[1].value, 2u);
    // A value equal to the body's file offset is the body's first word: the
    // length 1 of the empty companion name.
    const std::uint32_t* first = file.get(root->first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(root->plain, 0xCAFEF00Du);
    EXPECT_EQ(file.get(root->none), nullptr);
    EXPECT_EQ(file.getTailSize(), 16u);
    EXPECT_EQ(File::ExternalFilePtr[0], &file);
    EXPECT_TRUE(file.getHeader().flags & 0x8000);
}

TEST_F(BresTest, PlainImageReadsTheSameStreamedAndInPlace)
{
    File streamed;
    ASSERT_TRUE(streamFromDisk(streamed, "plain.bres"));
    expectPlainContent(streamed);
    const std::string bytes = bytesOf("plain.bres");
    res::Header header;
    // Taken from the raw bytes because the loaded header is altered: its relocation table field
    // reads 0 after streaming. For plain.bres the expected size is 196 - 4 * 8 - 16 = 148 bytes,
    // made of 60 for the header and 88 for the body.
    std::memcpy(&header, bytes.data(), sizeof(header));
    // Only the header and the body are held: no relocation table, no tail.
    EXPECT_EQ(streamed.getImageSize(), header.fileSize - 4 * header.relocationCount - header.tailSize);
    EXPECT_EQ(streamed.getHeader().relocationTable, 0u);
    EXPECT_EQ(File::SizeOfHeader, 60u);
    // With 8 relocations this is 60 + 32 = 92, the file offset where the body starts. References
    // keep counting in file offsets although the streamed body follows the header directly, so the
    // root at 140 lies 140 - 92 = 48 bytes into the body, at image byte 108.
    EXPECT_EQ(File::ExternalFileOffsetTableSize[0], 60 + 4 * header.relocationCount);
    EXPECT_EQ(File::ExternalFileStringTableSize[0], 60 + 4 * header.relocationCount);

    // Loading this one while the streamed file still exists moves slot 0 over to it, which the
    // second content check relies on.
    File inPlace;
    std::vector<std::uint32_t> buffer;
    ASSERT_TRUE(loadInPlace(inPlace, buffer, bytes));
    expectPlainContent(inPlace);
    // The image is the caller's own buffer and not a copy, so the buffer has to stay alive and
    // must not be resized while the file is used.
    EXPECT_EQ(inPlace.getImage(), reinterpret_cast<std::byte*>(buffer.data()));
    // An empty companion name (length 1) asks for no companion.
    EXPECT_TRUE(m_requests.empty());
}

TEST_F(BresTest, RelocatingTwiceChangesNothing)
{
    const std::string bytes = bytesOf("plain.bres");
    File file;
    std::vector<std::uint32_t> buffer;
    ASSERT_TRUE(loadInPlace(file, buffer, bytes));
    // A copy is needed for the comparison, because Init works on this same buffer. Rewriting
    // references that are already rewritten would show up as changed words.
    const std::vector<std::uint32_t> once = buffer;
    EXPECT_EQ(file.Init(), 0);
    EXPECT_EQ(buffer, once);

    // Another object over the relocated buffer takes it as it is.
    File again;
    EXPECT_FALSE(again.Init(buffer.data(), static_cast<std::uint32_t>(bytes.size())));
    EXPECT_EQ(buffer, once);
    expectPlainContent(again);

    File streamed;
    ASSERT_TRUE(streamFromDisk(streamed, "plain.bres"));
    // The streamed memory belongs to the file, so its bytes are copied out before the second Init
    // can touch them.
    const std::vector<std::byte> image(streamed.getImage(), streamed.getImage() + streamed.getImageSize());
    EXPECT_EQ(streamed.Init(), 0);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), streamed.getImage()));
}

// The companion must still be alive and in its slot, as the shared references are resolved through
// that slot on each read.
void expectMainContent(File& file, const File& shared)
{
    ASSERT_TRUE(file.isValid());
    const MainRoot* root = rootOf<MainRoot>(file);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(file.getString(root->name), "main-root");
    const std::uint32_t* numbers = file.get(root->numbers, root->count);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(numbers, numbers + 3), (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(root->plain, 0x12345678u);
    EXPECT_EQ(file.get(root->none), nullptr);
    // The first body word: the length of "shared.bres" with its NUL.
    ASSERT_NE(file.get(root->first), nullptr);
    EXPECT_EQ(*file.get(root->first), 12u);

    // A reference from the body names a segment by its start and means the
    // bytes after its leading kind word.
    ASSERT_EQ(file.getSegmentCount(), 2u);
    // Three words follow the kind word in segment 0, while four are read from segment 1. Asking
    // for the count up front lets one bounds check cover all the indexing below.
    const std::uint32_t* segment0 = file.get(root->segment0, 3);
    const std::uint32_t* segment1 = file.get(root->segment1, 4);
    ASSERT_NE(segment0, nullptr);
    ASSERT_NE(segment1, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::byte*>(segment0), file.getSegmentData(0) + 4);
    EXPECT_EQ(reinterpret_cast<const std::byte*>(segment1), file.getSegmentData(1) + 4);
    EXPECT_EQ(segment0[0], 0xA0A0A0A0u);
    EXPECT_EQ(segment0[2], 0xA1A1A1A1u);
    EXPECT_EQ(segment1[0], 0xB0B0B0B0u);
    // Slots inside segments: into the body, and into a segment at its exact
    // offset (no leading word skipped).
    EXPECT_STREQ(file.getString(Ref<char>{segment0[1]}), "in-segment");
    const std::uint32_t* intoSegment = file.get(Ref<std::uint32_t>{segment1[1]});
    ASSERT_NE(intoSegment, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::byte*>(intoSegment), file.getSegmentData(0) + 4);
    // In main.bres segment 0 starts at file offset 240. Written in a body record, 240 leads to
    // byte 244, past the kind word; written in a segment slot, it leads to byte 240 itself, so the
    // kind word 1 is what is read.
    const std::uint32_t* segmentStart = file.get(Ref<std::uint32_t>{segment1[3]});
    ASSERT_NE(segmentStart, nullptr);
    EXPECT_EQ(reinterpret_cast<const std::byte*>(segmentStart), file.getSegmentData(0));
    EXPECT_EQ(*segmentStart, 1u);

    // References into the companion in the other slot.
    EXPECT_STREQ(file.getString(root->sharedGreeting), "shared-greeting");
    const std::uint32_t* sharedNumbers = file.get(root->sharedNumbers, 3);
    ASSERT_NE(sharedNumbers, nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(sharedNumbers, sharedNumbers + 3),
              (std::vector<std::uint32_t>{7, 8, 9}));
    const std::byte* at = reinterpret_cast<const std::byte*>(sharedNumbers);
    // The address has to lie within the companion's own memory, which shows that its data is
    // reached there and not copied into the main image.
    EXPECT_TRUE(at >= shared.getImage() && at < shared.getImage() + shared.getImageSize());
}

TEST_F(BresTest, MainImageStreamsWithItsCompanionAndSegments)
{
    for (const char* name : {"main.bres", "main-separate.bres"})
    {
        SCOPED_TRACE(name);
        File file;
        ASSERT_TRUE(streamFromDisk(file, name));
        // Comparing the whole list also proves that the companion is asked for just once per load.
        ASSERT_EQ(m_requests, std::vector<std::string>{"shared.bres"});
        const File* shared = companion("shared.bres");
        ASSERT_NE(shared, nullptr);
        ASSERT_TRUE(shared->isValid());
        EXPECT_EQ(File::ExternalFilePtr[1], shared);
        EXPECT_EQ(File::ExternalFilePtr[0], &file);
        expectMainContent(file, *shared);
        EXPECT_EQ(file.hasSeparateSegments(), std::string(name) == "main-separate.bres");
        // The main image lists a slot of the companion; that slot is left to
        // the companion's own relocation.
        const SharedRoot* sharedRoot = rootOf<SharedRoot>(*shared);
        ASSERT_NE(sharedRoot, nullptr);
        EXPECT_STREQ(shared->getString(sharedRoot->name), "shared-root");
        EXPECT_STREQ(shared->getString(sharedRoot->greeting), "shared-greeting");
        // Both are emptied so that the second fixture starts with no recorded request and no
        // companion in slot 1; otherwise the exact comparison of requests would see two entries.
        m_requests.clear();
        m_companions.clear();
    }
}

// The companion belongs to whoever loaded it and may go first; reading the
// main image afterwards finds nothing there instead of freed memory.
TEST_F(BresTest, ReferencesIntoADestroyedCompanionResolveToNothing)
{
    File file;
    ASSERT_TRUE(streamFromDisk(file, "main.bres"));
    const MainRoot* root = rootOf<MainRoot>(file);
    ASSERT_NE(root, nullptr);
    ASSERT_STREQ(file.getString(root->sharedGreeting), "shared-greeting");
    // Destroying the companion empties its slot. The reference values in the main image stay the
    // same, but each get looks at the slot anew and now finds nothing. The root pointer remains
    // usable because the main image owns that memory.
    m_companions.clear();
    EXPECT_EQ(file.getString(root->sharedGreeting), nullptr);
    EXPECT_EQ(file.get(root->sharedNumbers, 3), nullptr);
    EXPECT_NE(rootOf<MainRoot>(file), nullptr) << "the main image's own records stay readable";

    // The other order: the main image goes first and the companion outlives it.
    auto main = std::make_unique<File>();
    ASSERT_TRUE(streamFromDisk(*main, "main.bres"));
    // Releasing the main image must leave the companion alone, since the map still owns it and
    // destroys it on the next line.
    main.reset();
    m_companions.clear();
}

TEST_F(BresTest, AnImageWithReferencesIntoAnotherIsRefusedInPlace)
{
    ::travik::test::CLogCatcher logger;
    File file;
    std::vector<std::uint32_t> buffer;
    EXPECT_FALSE(loadInPlace(file, buffer, bytesOf("main.bres")));
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(logger.texts().empty());
}

TEST_F(BresTest, WithoutItsCompanionAnImageIsRefused)
{
    File::ExternalFileLoader = nullptr;
    ::travik::test::CLogCatcher logger;
    File file;
    EXPECT_FALSE(streamFromDisk(file, "main.bres"));
    // A refused file must not hand out records, so even the root lookup gives null.
    EXPECT_EQ(rootOf<MainRoot>(file), nullptr);
    EXPECT_GE(logger.texts().size(), 2u);
}

TEST_F(BresTest, CompanionsNamingEachOtherStop)
{
    // Every request loads main.bres again, which names a companion again.
    int depth = 0;
    // Owns the nested files so that they outlive the hook call that made them. The hook pushes
    // while outer calls are still streaming, and the vector may reallocate, but each File sits on
    // the heap behind its pointer and does not move.
    std::vector<std::unique_ptr<File>> loaded;
    m_companionHook = [&](const char*)
    {
        ++depth;
        loaded.push_back(std::make_unique<File>());
        streamFromDisk(*loaded.back(), "main.bres");
    };
    ::travik::test::CLogCatcher logger;
    File file;
    streamFromDisk(file, "main.bres");
    // The outer file makes request 1, and each nested load makes the next one. The load started by
    // request 4 makes none, so the chain ends there instead of recursing until the stack runs out.
    EXPECT_EQ(depth, 4);
    EXPECT_FALSE(logger.texts().empty());
}

TEST_F(BresTest, MakeCurrentRegistersTheImageInItsSlot)
{
    File first;
    File second;
    ASSERT_TRUE(streamFromDisk(first, "shared.bres"));
    ASSERT_TRUE(streamFromDisk(second, "shared.bres"));
    // Both images belong in slot 1, even when streamed directly, and the later load replaces the
    // earlier one without destroying it.
    EXPECT_EQ(File::ExternalFilePtr[1], &second);
    File::SizeOfHeader = 60;
    first.makeCurrent();
    EXPECT_EQ(File::ExternalFilePtr[1], &first);
    EXPECT_EQ(File::ExternalFileOffsetTableSize[1], 60 + 4 * first.getRelocationCount());
    EXPECT_EQ(File::ExternalFileStringTableSize[1], File::ExternalFileOffsetTableSize[1]);
    EXPECT_EQ(File::SizeOfHeader, 60u);
    // A file that goes away leaves its slot empty.
    {
        // This load takes slot 1 from the first file, which is still alive. Its end leaves the
        // slot empty and does not put the first file back; makeCurrent would be needed for that.
        File gone;
        ASSERT_TRUE(streamFromDisk(gone, "shared.bres"));
    }
    EXPECT_EQ(File::ExternalFilePtr[1], nullptr);
}

TEST_F(BresTest, AccessorChecksBoundsAlignmentAndTermination)
{
    File file;
    ASSERT_TRUE(streamFromDisk(file, "main.bres"));
    const MainRoot* root = rootOf<MainRoot>(file);
    ASSERT_NE(root, nullptr);
    const Array<std::uint32_t> numbers{3, root->numbers};
    ASSERT_EQ(file.get(numbers).size(), 3u);
    EXPECT_EQ(file.get(numbers)[2], 30u);
    EXPECT_EQ(*file.get(root->numbers.element(1)), 20u);
    // A negative count yields an empty range and is not converted into a huge unsigned one.
    EXPECT_TRUE(file.get(Array<std::uint32_t>{-1, root->numbers}).empty());
    // Records running past the memory they start in are refused.
    EXPECT_EQ(file.get(root->numbers, 1000), nullptr);
    EXPECT_TRUE(file.get(Array<std::uint32_t>{1000, root->numbers}).empty());
    // Segment 0 has three words after its kind word, so the fourth would lie beyond its end.
    EXPECT_EQ(file.get(root->segment0, 4), nullptr);
    EXPECT_EQ(file.get(root->sharedNumbers, 1000), nullptr);
    // A word may not start between words.
    EXPECT_EQ(file.get(Ref<std::uint32_t>{root->numbers.value + 1}), nullptr);
    // Segment 0 ends in 0xA1 bytes: no terminated string there.
    EXPECT_EQ(file.getString(Ref<char>{root->segment0.value + 9}), nullptr);
    const std::uint32_t bodyEnd = file.getSegmentAreaStart();
    // The end of the body is exclusive: even one byte at that offset is refused.
    EXPECT_EQ(file.get(Ref<char>{bodyEnd}, 1), nullptr);
    // Offsets in the relocation table (60 to 124), which the image does not
    // hold, the segment table, the tail or past the file resolve to nothing.
    for (std::uint32_t inTable : {60u, 64u, 120u})
        EXPECT_EQ(file.get(Ref<std::uint32_t>{inTable}), nullptr) << inTable;
    // 124 is 60 + 4 * 16, the first body word right behind the table, so the excluded range ends
    // exactly there.
    EXPECT_NE(file.get(Ref<std::uint32_t>{124}), nullptr);
    EXPECT_EQ(file.get(Ref<char>{bodyEnd + 4}), nullptr);
    EXPECT_EQ(file.get(Ref<char>{file.getFileSize() - 1}), nullptr);
    EXPECT_EQ(file.get(Ref<char>{0x7ffffff0}), nullptr);
    // 0x7ffffffc + 4 would be 0x80000000. The top bit selects the other slot, so stepping into it
    // would turn the reference into one to another image; element gives null instead.
    EXPECT_TRUE(Ref<std::uint32_t>{0x7ffffffc}.element(1).isNull());
}

TEST_F(BresTest, FreedSegmentsResolveToNothing)
{
    {
        // The inner scope destroys this file before the next fixture is loaded, so the two do not
        // share slot 0.
        File oneBlock;
        ASSERT_TRUE(streamFromDisk(oneBlock, "main.bres"));
        const MainRoot* root = rootOf<MainRoot>(oneBlock);
        ASSERT_NE(root, nullptr);
        // Segments in one block go together.
        oneBlock.freeSegment(1);
        EXPECT_EQ(oneBlock.getSegmentCount(), 0u);
        // Segment 0 was not named in the call, yet it is gone too. The root can still be read,
        // since freeing segments leaves the body in place.
        EXPECT_EQ(oneBlock.get(root->segment0), nullptr);
    }
    File separate;
    ASSERT_TRUE(streamFromDisk(separate, "main-separate.bres"));
    const MainRoot* root = rootOf<MainRoot>(separate);
    ASSERT_NE(root, nullptr);
    separate.freeSegment(0);
    EXPECT_EQ(separate.get(root->segment0), nullptr);
    ASSERT_NE(separate.get(root->segment1), nullptr);
    EXPECT_EQ(*separate.get(root->segment1), 0xB0B0B0B0u);
    // The count stays at 2 while one segment remains, so segment 1 keeps its index. It drops to 0
    // only when the last one is freed.
    EXPECT_EQ(separate.getSegmentCount(), 2u);
    separate.freeSegment(1);
    EXPECT_EQ(separate.getSegmentCount(), 0u);
}

TEST_F(BresTest, SegmentAreaOfSizeZeroOrLessReadsNoSegments)
{
    std::string bytes = bytesOf("plain.bres");
    // 0xFFFFFF00 is -256 as a signed size. The count of 3 written next must then be ignored, as
    // there are no descriptors to read for it.
    setWord(bytes, 44, 0xFFFFFF00u);
    setWord(bytes, 48, 3);
    File file;
    ASSERT_TRUE(streamBytes(file, bytes));
    EXPECT_EQ(file.getSegmentCount(), 0u);
    EXPECT_EQ(file.getSegmentData(0), nullptr);
    expectPlainContent(file);
}

// Tells which way of loading has to refuse the patched image. A case limited to one way is not run
// the other way at all, so it says nothing about the result there.
enum class Refused
{
    Streamed,
    InPlace,
    Both
};

// One case overwrites one 32-bit word of a good fixture. For example, 0x40000010 relocations of 4
// bytes come to 64 in 32-bit arithmetic, which would look like a small table; and a tail of 150
// with the 92 bytes of header and table needs 242 of the 196 bytes. A relocation at 192 lies in
// the tail from 180 to 196, which only a streamed image leaves out, while 196 is past the end both
// ways.
struct BadCase
{
    const char* what;
    const char* fixture;
    std::size_t offset;
    std::uint32_t value;
    Refused refused;
};

// Offsets into the fixtures: main.bres has 16 relocations (table end 124),
// its root at 172, segment area at 224 with descriptors at 224 and 232;
// plain.bres has 8 relocations (the fourth at 72), its root at 140 and its
// tail from 180.
const BadCase kBadCases[] = {
    {"magic", "plain.bres", 0, 0x5A455242, Refused::Both},
    {"header size 64", "plain.bres", 8, 64, Refused::Both},
    {"header size 0", "plain.bres", 8, 0, Refused::Both},
    {"file size past the file", "plain.bres", 12, 200, Refused::Both},
    {"file size below the header", "plain.bres", 12, 59, Refused::Both},
    {"file size with the top bit", "plain.bres", 12, 0x80000010, Refused::Both},
    {"relocations past the file", "plain.bres", 16, 0x3FFFFFFF, Refused::Both},
    {"relocations that wrap", "plain.bres", 16, 0x40000010, Refused::Both},
    {"segment area past the file", "plain.bres", 44, 0x7FFFFFFF, Refused::Both},
    {"tail past the file", "plain.bres", 56, 0xFFFFFFF0, Refused::Both},
    {"tail plus table past the file", "plain.bres", 56, 150, Refused::Both},
    {"segments past their area", "main.bres", 48, 0x10000000, Refused::Both},
    {"relocation table field in place", "plain.bres", 24, 190, Refused::InPlace},
    {"companion name past the file", "main.bres", 36, 290, Refused::Streamed},
    {"companion name of 300 bytes", "main.bres", 124, 300, Refused::Streamed},
    {"companion name of 2^31-1 bytes", "main.bres", 124, 0x7FFFFFFF, Refused::Streamed},
    {"segment before the data area", "main.bres", 228, 224, Refused::Streamed},
    {"segment past the data area", "main.bres", 232, 1000, Refused::Streamed},
    {"relocation in the tail", "plain.bres", 72, 192, Refused::Streamed},
    {"relocation past the image", "plain.bres", 72, 196, Refused::Both},
    {"value into the tail", "plain.bres", 140, 190, Refused::Streamed},
    {"value between segment starts", "main.bres", 184, 241, Refused::Streamed},
    {"value into an empty slot", "plain.bres", 140, 0x80000010, Refused::Both},
    // The table is not part of a streamed image: its place there holds body bytes.
    {"value into the relocation table", "plain.bres", 140, 64, Refused::Both},
    {"value at the table's last word", "plain.bres", 140, 88, Refused::Both},
};

TEST_F(BresTest, BadHeadersAreRefused)
{
    for (const BadCase& bad : kBadCases)
    {
        SCOPED_TRACE(bad.what);
        std::string bytes = bytesOf(bad.fixture);
        // Keeps the patch within the fixture, since setWord writes without a check.
        ASSERT_LE(bad.offset + 4, bytes.size());
        setWord(bytes, bad.offset, bad.value);
        if (bad.refused != Refused::InPlace)
        {
            ::travik::test::CLogCatcher logger;
            File file;
            EXPECT_FALSE(streamBytes(file, bytes));
            EXPECT_FALSE(file.isValid());
            // Besides the failed result, the refused file must not resolve an ordinary offset.
            EXPECT_EQ(file.get(Ref<char>{100}), nullptr);
            EXPECT_FALSE(logger.texts().empty());
        }
        // Streaming main.bres may have loaded a companion; it is removed so that the in-place half
        // and the next case do not find it in its slot.
        m_companions.clear();
        if (bad.refused != Refused::Streamed)
        {
            ::travik::test::CLogCatcher logger;
            File file;
            std::vector<std::uint32_t> buffer;
            EXPECT_FALSE(loadInPlace(file, buffer, bytes));
            EXPECT_FALSE(logger.texts().empty());
        }
    }
}

TEST_F(BresTest, ShortFilesAreRefused)
{
    const std::string bytes = bytesOf("main.bres");
    // The sizes below 60 cut the header short, 60 leaves a header without anything behind it, 200
    // ends inside the body of main.bres, and the last lacks a single byte.
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{59}, std::size_t{60},
                             std::size_t{200}, bytes.size() - 1})
    {
        SCOPED_TRACE(size);
        const std::string cut = bytes.substr(0, size);
        ::travik::test::CLogCatcher logger;
        File streamed;
        EXPECT_FALSE(streamBytes(streamed, cut));
        EXPECT_FALSE(logger.texts().empty());
        File inPlace;
        std::vector<std::uint32_t> buffer;
        EXPECT_FALSE(loadInPlace(inPlace, buffer, cut));
        m_companions.clear();
    }
    File none;
    // The casts pick the overload, as a bare nullptr would fit both pointer types. A null source
    // is reported as a failure through a nonzero result.
    EXPECT_TRUE(none.Init(static_cast<void*>(nullptr), 0));
    EXPECT_TRUE(none.Init(static_cast<res::FileReader*>(nullptr)));
}

TEST_F(BresTest, FixtureOffsetsAreAsTheTableExpects)
{
    // The bad-header table patches fixed places; keep them honest.
    const std::string main = bytesOf("main.bres");
    EXPECT_EQ(word(main, 16), 16u);
    EXPECT_EQ(word(main, 32), 172u);
    EXPECT_EQ(word(main, 36), 124u);
    // File size minus tail minus segment area gives the start of that area, the value the table
    // comment uses for the descriptors.
    EXPECT_EQ(word(main, 12) - word(main, 56) - word(main, 44), 224u);
    // Two descriptors of 8 bytes follow 224, so segment data starts at 240. This is why the bad
    // cases use 224 as a start before the data and 241 as a value that matches no segment start.
    EXPECT_EQ(word(main, 228), 240u);
    const std::string plain = bytesOf("plain.bres");
    EXPECT_EQ(word(plain, 32), 140u);
    EXPECT_EQ(word(plain, 12), 196u);
    // The fourth table entry, at 60 + 3 * 4 = 72, names the slot at 140, the root's first word.
    // Patching 72 thus moves a relocation, while patching 140 changes the value it relocates.
    EXPECT_EQ(word(plain, 72), 140u);
}

} // namespace
} // namespace travik::io::test
