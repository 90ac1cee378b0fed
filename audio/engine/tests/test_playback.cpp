// A sound file, loose and inside the sound archive, played through an emitter
// with a fade-in, a loop and a group gain, against sox's rendering of the same
// operations.
#include "audio/engine/tests/EngineFixture.h"
#include "audio/io/FileSystem.h"
#include "audio/testing/RunCommand.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace melto
{
namespace
{

using test::runCommand;

class Playback : public test::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        folder = testing::TempDir() + "melto-playback-" + std::to_string(getpid()) + "/";
        runCommand("mkdir -p " + folder);
        // A quarter second of 440 Hz (110 whole periods, so it loops without a seam) and
        // a different tone of the same length inside the archive.
        const std::string raw = " -r 32000 -c 1 -b 16 -e signed ";
        runCommand("sox -n" + raw + folder + "tone.raw synth 0.25 sine 440 vol 0.8");
        runCommand("sox -n" + raw + folder + "packed.raw synth 0.25 sine 880 vol 0.8");
        runCommand(
            "cd " + folder +
            " && python3 -c \"import zipfile; z = zipfile.ZipFile('sounds.bin', 'w', "
            "zipfile.ZIP_STORED); z.write('packed.raw', 'SFX/Tone.RAW'); z.write('tone.raw', 'x/other.raw'); "
            "z.close()\"");
        ASSERT_EQ(FileSystemInterface::GetInstance()->SetArchive((folder + "sounds.bin").c_str(), true, true,
                                                                 false),
                  0);
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        runCommand("rm -rf " + folder);
    }

    // Plays the file looped, faded in over 0.2 s in group 3 at half gain, for 0.7 s.
    std::vector<short> play(const std::string& name)
    {
        DataHandle data = loadFile(name, 1, 32000, 8000, 3);
        EXPECT_TRUE(engine->IsValid(data)) << name;
        engine->SetGroupGain(1u << 3, 0.5f, 0.0f);
        EmitterHandle emitter = engine->CreateEmitter(data, 0, nullptr);
        engine->Play(emitter, true, 0.2f);
        for (int i = 0; i < 70; ++i)
            pass(0.01);
        std::vector<short> left;
        for (std::size_t i = 0; i < output.size(); i += 2)
            left.push_back(output[i]);
        return left;
    }

    // sox: three times the file, a linear fade-in of 0.2 s, the half group gain
    // and the centre pan's 0.7071, without dither.
    std::vector<short> reference(const std::string& file)
    {
        const std::string raw = " -t raw -r 32000 -c 1 -b 16 -e signed ";
        runCommand("sox -D" + raw + folder + file + raw + folder +
                   "reference.raw repeat 2 fade t 0.2 vol 0.353553");
        std::ifstream in(folder + "reference.raw", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<short> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    // Within 6% of full level while the engine's per-pass fade steps (0.05 a
    // pass) follow sox's sample-by-sample one, within 3 LSB after it.
    static void expectClose(const std::vector<short>& ours, const std::vector<short>& theirs)
    {
        ASSERT_GE(theirs.size(), 22400u);
        ASSERT_GE(ours.size(), 22400u);
        for (std::size_t i = 0; i < 22400; ++i)
        {
            const int tolerance = i < 6720 ? static_cast<int>(0.06 * 32767 * 0.8 * 0.3536) + 3 : 3;
            ASSERT_NEAR(ours[i], theirs[i], tolerance) << "frame " << i;
        }
    }

    std::string folder;
};

TEST_F(Playback, ALooseFileComesBeforeTheArchive)
{
    // The archive holds another sound under the same name.
    expectClose(play(folder + "tone.raw"), reference("tone.raw"));
}

TEST_F(Playback, AnArchiveEntryPlaysFromItsWindow)
{
    expectClose(play("sfx\\TONE.raw"), reference("packed.raw"));
}

} // namespace
} // namespace melto
