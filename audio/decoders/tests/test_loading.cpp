/*
 * Checks which stream and decoder a sound gets when it is loaded by name, and what is left behind
 * when the load fails. The fixture builds a fresh engine and a temporary data folder for each
 * test, then registers a zip archive with the shared file system. Tests load through MeltoUtils,
 * look into the engine's data objects through dataOf, and call pass where a load needs an engine
 * update to finish. Engine settings are static, so the teardown has to put them back.
 */
#include "audio/testing/AudioTestSupport.h"

#include "audio/decoders/MeltoUtils.h"
#include "audio/engine/DataObj.h"
#include "audio/engine/MeltoEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace melto::test
{
namespace
{

// Sounds loaded by name into an engine without threads or output (the
// passes are run by hand), from WAV files made by sox, loose in the data
// folder or packed by python's zipfile.
class LoadingByNameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both settings are static and are made before the engine is fetched and initialised, so
        // that it starts up with them.
        MeltoEngineInternal::SetDriverFactory([]() -> DriverInterface* { return nullptr; });
        MeltoEngine::SetStartThreads(false);
        engine = MeltoEngine::GetMeltoEngine();
        engine->Initialize();
        std::string pattern = (fs::temp_directory_path() / "nl-audio-XXXXXX").string();
        // mkdtemp writes the chosen suffix into pattern itself, so root can only be taken from it
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // At 22050 Hz, 2205 frames last 0.1 s and 4410 frames last 0.2 s. The loose copies of the
        // two packed sounds are deleted once zipped, so a load that finds them must have gone
        // through the archive.
        ASSERT_TRUE(shell("sox -D -r 22050 -n -c 1 -b 16 Engine.WAV synth 2205s sine 440 && "
                          "sox -D -r 22050 -n -c 2 -b 16 packed.wav synth 4410s sine 220 && "
                          "sox -D packed.wav -e ima-adpcm adpcm.wav && "
                          "/usr/bin/python3 -c \"import zipfile\n"
                          "with zipfile.ZipFile('file00a.bin', 'w') as z:\n"
                          "    z.write('packed.wav', 'sfx/PACKED.WAV')\n"
                          "    z.write('adpcm.wav', 'sfx/adpcm.wav')\" && "
                          "rm packed.wav adpcm.wav && : > empty.wav && echo junk > pack.tar.gz"));
        ASSERT_EQ(
            FileSystemInterface::GetInstance()->SetArchive(at("file00a.bin").c_str(), true, true, false), 0);
    }

    void TearDown() override
    {
        MeltoEngine::DestroyMeltoEngine();
        MeltoEngineInternal::SetDriverFactory(nullptr);
        MeltoEngine::SetStartThreads(true);
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void pass() { engine->UpdateThreaded(); }

    DataObj* dataOf(DataHandle& handle)
    {
        // The access object is gone when the function returns, but callers go on using the
        // pointer. That works here because the engine has no threads of its own and updates only
        // in pass.
        ReadAccess access(MeltoEngine::m_internal->m_dataMainAccess);
        return MeltoEngine::m_internal->GetDataObject(handle);
    }

    int dataCount()
    {
        DebugInfo info;
        engine->GetDebugInfo(info);
        return info.dataSources;
    }

    bool shell(const std::string& command) const
    {
        // The command runs in a child shell, so the cd leaves the test's own working directory
        // alone.
        return std::system(("cd '" + root.string() + "' && " + command).c_str()) == 0;
    }

    std::string at(const std::string& name) const { return (root / name).string(); }

    int streamType(DataHandle& handle) { return dataOf(handle)->m_stream->GetType(); }
    int decoderType(DataHandle& handle) { return dataOf(handle)->m_decoder->GetType(); }

    MeltoEngine* engine = nullptr;
    fs::path root;
};

TEST_F(LoadingByNameTest, LoadingStyleFollowsTheFlags)
{
    struct Case
    {
        int flags;
        int stream;
        int decoder;
    };
    const Case cases[] = {{0, MELTO_STREAM_C_FILE, MELTO_DECODER_WAV},
                          {MELTO_LOAD_TO_RAM, MELTO_STREAM_MEMORY_BUFFER, MELTO_DECODER_WAV},
                          {3, MELTO_STREAM_MEMORY_BUFFER, MELTO_DECODER_WAV},
                          {MELTO_LOAD_AS_RAW, MELTO_STREAM_MEMORY_BUFFER, MELTO_DECODER_RAW}};
    // The first name is a full path to a loose file. The other two have to be found in the archive
    // although they are stored as sfx/PACKED.WAV and sfx/adpcm.wav: one differs in case, the other
    // also lacks its folder.
    for (const std::string& name :
         {at("Engine.WAV"), std::string("sfx/packed.wav"), std::string("ADPCM.wav")})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(name + " flags " + std::to_string(c.flags));
            DataHandle handle = MeltoUtils::LoadDataSourceFromFileEx(
                name.c_str(), 1, static_cast<MeltoSourceLoadingFlags>(c.flags), 0);
            ASSERT_TRUE(engine->IsReady(handle));
            EXPECT_EQ(streamType(handle), c.stream);
            EXPECT_EQ(decoderType(handle), c.decoder);
            // The length must not depend on the loading style: the ADPCM sound reports the same
            // 0.2 s whether it is kept encoded or loaded as raw samples.
            EXPECT_FLOAT_EQ(engine->GetDuration(handle), name == at("Engine.WAV") ? 0.1f : 0.2f);
            engine->ReleaseDatasource(handle);
        }
    }
}

TEST_F(LoadingByNameTest, AsynchronousLoadsCompleteOnTheNextPass)
{
    DataHandle handle = MeltoUtils::LoadDataSourceFromFileAutoDetectDecoderEx(
        "packed.wav", 0, static_cast<MeltoSourceLoadingFlags>(0x10001), nullptr);
    // Before the pass the handle already names a data object, yet the sound cannot be used; one
    // pass is enough to make it ready.
    EXPECT_TRUE(engine->IsValid(handle));
    EXPECT_FALSE(engine->IsReady(handle));
    EXPECT_EQ(dataOf(handle)->m_loadingMode, 1);
    pass();
    EXPECT_TRUE(engine->IsReady(handle));
    EXPECT_FLOAT_EQ(engine->GetDuration(handle), 0.2f);
}

TEST_F(LoadingByNameTest, ExtensionChoosesTheDecoder)
{
    DataHandle wav = MeltoUtils::LoadDataSourceFromFileAutoDetectDecoder(at("Engine.WAV").c_str(), 2);
    ASSERT_TRUE(engine->IsReady(wav));
    EXPECT_EQ(decoderType(wav), MELTO_DECODER_WAV);
    // The last extension here is gz, which maps to no decoder, so not even a handle is given out.
    DataHandle unknown = MeltoUtils::LoadDataSourceFromFileAutoDetectDecoder(at("pack.tar.gz").c_str(), 0);
    EXPECT_FALSE(engine->IsValid(unknown));
}

TEST_F(LoadingByNameTest, FailuresGiveInvalidHandlesAndKeepNothing)
{
    // Taken before the failing loads, because the test asks for the count to come back to this
    // value, whatever it is.
    const int before = dataCount();
    const std::pair<std::string, int> cases[] = {
        {at("missing.wav"), 1}, {at("empty.wav"), 1},  {at("pack.tar.gz"), 1},
        {at("Engine.WAV"), 4},  {at("Engine.WAV"), 9}, {"", 1},
    };
    testing::internal::CaptureStderr();
    for (const auto& [name, decoder] : cases)
    {
        for (int flags : {0, 1, 2, 0x10000})
        {
            SCOPED_TRACE(name + " flags " + std::to_string(flags));
            DataHandle handle = MeltoUtils::LoadDataSourceFromFileEx(
                name.c_str(), decoder, static_cast<MeltoSourceLoadingFlags>(flags), 0);
            // A load that was put off is only tried during a pass, so readiness is checked after
            // one.
            pass();
            EXPECT_FALSE(engine->IsReady(handle));
        }
    }
    testing::internal::GetCapturedStderr();
    pass();
    EXPECT_EQ(dataCount(), before);
}

} // namespace
} // namespace melto::test
