// The track scene's textures: the list read from "dependancies.txt" in the
// track's database archive, and each texture tried under the name variants
// of low-resolution, cheaper-format and no-mipmap devices.
#include "game/track/TrackScene.h"

#include "engine/device/IDevice.h"
#include "engine/io/CReadFile.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/catalog/TrackManager.h"

#include <sstream>

// Must stay above g_specularTexturesFilled: globals of one source file are constructed in order,
// and the map has to exist before it is filled. The keys are upper case, so a name must be
// upper-cased before it is looked up.
std::map<std::string, bool> SPECULAR_TEXTURES;

namespace
{

// The closing null ends the loop in makeSpecularTexUpper and must stay last. A name listed twice,
// such as Alps_Molvan, becomes a single map key.
const char* const SPECULAR_TEXTURES_ORIG[] = {"Alps_Molvan",
                                              "lowRes_Alps_Molvan",
                                              "Alps_Molvan",
                                              "bah_molvan01small",
                                              "bah_molvan04",
                                              "lowRes_bah_molvan01",
                                              "lowRes_bah_molvan04",
                                              "bah_molvan01",
                                              "bah_molvan04",
                                              "Cape_Molvan01",
                                              "Cape_Molvan01",
                                              "lowRes_hav_molvan01",
                                              "hav_molvan01",
                                              "hav_molvan01",
                                              "lowRes_ICE_Molvan4",
                                              "lowRes_ICE_Transitions",
                                              "lowRes_ICE_Molvan2",
                                              "ICE_Molvan2",
                                              "ICE_Molvan4",
                                              "ICE_Transitions",
                                              "ICE_Molvan2",
                                              "ICE_Transitions",
                                              "LA_road01",
                                              "LA_road01",
                                              "lowRes_LA_River_Road",
                                              "LA_River_Road",
                                              "lowRes_LA_road01",
                                              "LA_River_Road",
                                              "lowRes_Mon_Molvan01",
                                              "Mon_Molvan01",
                                              "Mon_Molvan01",
                                              "moscow_road_b",
                                              "moscow_road_a",
                                              "lowRes_moscow_road_b",
                                              "lowRes_moscow_road_a",
                                              "moscow_road_b",
                                              "moscow_road_a",
                                              "nyc_molvan03",
                                              "nyc_molvan01",
                                              "nyc_molvan03",
                                              "nyc_molvan01",
                                              "nyc_molvan04",
                                              "nyc_molvan02",
                                              "LowRes_shanghai_molvan",
                                              "shanghai_molvan",
                                              "shanghai_molvan",
                                              nullptr};

// Exists for its initializer, which fills the map during start-up; the stored 0 carries no result.
const int g_specularTexturesFilled = makeSpecularTexUpper();

// The text with its first `from` replaced by `to`.
std::string trackTexReplaceFirst(std::string text, const char* from, const char* to)
{
    // The search is case-sensitive, and a text without the pattern comes back unchanged.
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
    {
        text.replace(at, std::string(from).size(), to);
    }
    return text;
}

// Works on its own copy, because s_to_upper changes its argument in place and the callers still
// need the original spelling.
std::string trackTexUpper(std::string text)
{
    return s_to_upper(text);
}

} // namespace

int makeSpecularTexUpper()
{
    for (const char* const* name = SPECULAR_TEXTURES_ORIG; *name != nullptr; ++name)
    {
        std::string key = *name;
        SPECULAR_TEXTURES[s_to_upper(key)] = true;
    }
    return 0;
}

// Changes the plain letters a to z only, whatever the locale; digits, punctuation and bytes
// outside ASCII stay as they are.
void c_to_upper(char& c)
{
    if (c >= 'a' && c <= 'z')
    {
        c = static_cast<char>(c - 'a' + 'A');
    }
}

std::string& s_to_upper(std::string& text)
{
    for (char& c : text)
    {
        c_to_upper(c);
    }
    return text;
}

// Appends to the list without clearing it. Empty fields between separators are kept, but a
// separator at the very end adds none: split at commas, "a,,b," gives a, an empty field and b. An
// empty text adds nothing.
std::vector<std::string>& s_split(std::vector<std::string>& out, const std::string& text, char separator)
{
    std::istringstream stream(text);
    std::string field;
    while (std::getline(stream, field, separator))
    {
        out.push_back(field);
    }
    return out;
}

// Reads byte by byte up to a newline, the end of the file or length - 1 stored characters, and
// closes the text with a zero. Carriage returns are dropped and do not count. With the 512-byte
// buffer of ReadTextureList a line holds at most 511 characters; the rest of a longer one comes
// back as the next line.
void TrackScene::ReadLine(travik::io::IReadFile* file, char* buffer, int length)
{
    int stored = 0;
    while (stored < length - 1)
    {
        char c = 0;
        if (file->read(&c, 1) != 1 || c == '\n')
        {
            break;
        }
        if (c != '\r')
        {
            buffer[stored++] = c;
        }
    }
    if (length > 0)
    {
        buffer[stored] = '\0';
    }
}

void TrackScene::GetTexturesFilename()
{
    // Cleared before anything can fail, so an unknown track or an archive that does not open
    // leaves an empty list and not the previous track's.
    m_textureNames.clear();
    const std::string file = TrackManager::GetInstance()->GetTrackFileName(m_currentTrack);
    if (file.empty())
    {
        return;
    }
    std::string path = CutExtension(file) + ".bdae";
    // A direct path, not through the file system's archives; relative names
    // are under the data folder.
    Game* game = Game::s_pInstance;
    if (game != nullptr && game->GetDevice() != nullptr && !path.empty() && path[0] != '/')
    {
        game->FileSystemResetWorkingDirectory();
        path = game->GetDevice()->getFileSystem()->getAbsolutePath(path.c_str()).c_str();
    }
    travik::io::IReadFile* archiveFile = travik::io::createReadFile(path.c_str());
    if (archiveFile == nullptr)
    {
        return;
    }
    m_textureNames = ReadTextureList(archiveFile);
    // ReadTextureList does not give up its caller's reference to the file, so it is dropped here,
    // after the list has been read.
    archiveFile->drop();
}

std::vector<std::string> TrackScene::ReadTextureList(travik::io::IReadFile* archiveFile)
{
    std::vector<std::string> names;
    auto* archive = new travik::io::CZipReader(archiveFile, true, true, 1);
    travik::io::IReadFile* list = archive->openFile("dependancies.txt");
    if (list != nullptr)
    {
        char line[512];
        do
        {
            // Reading comes before the position test, so even an empty entry is read once and
            // yields an empty line, which the filter skips. The filter is case-sensitive: a line
            // with only ".TGA" in it is not kept.
            ReadLine(list, line, sizeof line);
            if (std::string(line).find(".tga") != std::string::npos)
            {
                names.emplace_back(line);
            }
        } while (list->getPos() < list->getSize());
        list->drop();
    }
    archive->drop();
    return names;
}

// Tries one texture per call, so that the load can be spread over many calls. True comes only on a
// call that finds nothing left: with three names, three calls return false and the fourth returns
// true. A texture that could not be loaded is passed over as well.
bool TrackScene::LoadTextures()
{
    if (m_nextTexture >= static_cast<int>(m_textureNames.size()))
    {
        return true;
    }
    LoadTexture(m_nextTexture);
    ++m_nextTexture;
    return false;
}

bool TrackScene::IsDataName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
    {
        return false;
    }
    std::size_t start = 0;
    // Checks each part between slashes of either kind, the last one included. "a/../b" fails on
    // its second part, while "a..b/c" passes because only a part that is exactly ".." is refused.
    while (start <= name.size())
    {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
        {
            end = name.size();
        }
        if (name.compare(start, end - start, "..") == 0)
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Builds the names to try, in order, each paired with an upper-case name. For a low-resolution
// device with the mipmap check on, "road_NOMIPMAP_a.tga" gives "lowRes_road_NOMIPMAP_a.tga",
// "lowRes_road_a.tga", "road_a.tga" and last the listed name itself. With both options off only
// the listed name remains.
std::vector<TrackScene::TextureAttempt> TrackScene::TextureAttempts(const std::string& listed, bool lowRes,
                                                                    bool checkMipmap)
{
    std::vector<TextureAttempt> tries;
    std::string n = listed;
    std::string t = n;
    if (lowRes && (n.find("PVRTC4") != std::string::npos || n.find("pvrtc4") != std::string::npos))
    {
        if (n.find("pvrtc4") != std::string::npos)
        {
            n = trackTexReplaceFirst(n, "pvrtc4", "pvrtc2");
            t = trackTexReplaceFirst(t, "pvrtc4", "pvrtc2");
        }
        else
        {
            n = trackTexReplaceFirst(n, "PVRTC4", "PVRTC2");
            t = trackTexReplaceFirst(t, "PVRTC4", "PVRTC2");
        }
    }
    if (checkMipmap)
    {
        std::size_t p = n.find("NOMIPMAP");
        // A marker at the very start does not count, since nothing would be left in front of it;
        // the lower-case spelling is then looked for under the same condition.
        if (p == std::string::npos || p == 0)
        {
            p = n.find("nomipmap");
        }
        const bool marked = p != std::string::npos && p > 0;
        // The marker goes with the one character after it; a marker that
        // ends the name is cut to the end.
        const std::string stripped = marked ? n.substr(0, p) + (p + 9 < n.size() ? n.substr(p + 9) : "") : n;
        if (lowRes)
        {
            t = "lowRes_" + n;
            tries.emplace_back(t, trackTexUpper(t));
            if (marked)
            {
                t = "lowRes_" + stripped;
                tries.emplace_back(t, trackTexUpper(t));
            }
        }
        if (marked)
        {
            t = stripped;
            tries.emplace_back(t, trackTexUpper(t));
        }
    }
    // The upper-case half comes from t, the last variant built, and not from n: in the example
    // above the listed name is paired with "ROAD_A.TGA".
    tries.emplace_back(n, trackTexUpper(t));
    // Names from the track's data stay inside the data folder.
    for (const TextureAttempt& attempt : tries)
    {
        // The finished variants are tested and not just the listed name, because cutting out the
        // marker can join characters into a new part: ".NOMIPMAP_./x" becomes "../x". One refused
        // variant discards them all.
        if (!IsDataName(attempt.first))
        {
            return {};
        }
    }
    return tries;
}

// Stops at the first variant the texture manager can supply. If none works, or there is no driver,
// it returns quietly and LoadTextures still moves on to the next name.
void TrackScene::LoadTexture(int index)
{
    if (index < 0 || index >= static_cast<int>(m_textureNames.size()) || m_driver == nullptr)
    {
        return;
    }
    travik::video::CTextureManager& textures = *m_driver->getTextureManager();
    for (const TextureAttempt& attempt :
         TextureAttempts(m_textureNames[static_cast<std::size_t>(index)], DeviceConfig::s_isLowResPlatform,
                         AppHost::m_CheckForMipmap))
    {
        if (textures.getTexture(attempt.first.c_str(), attempt.second.c_str()) != nullptr)
        {
            return;
        }
    }
}
