/*
 * Turns the texture name found in an asset file into a series of candidate names and returns the
 * first texture that loads, with the game's sampling applied. Names that could leave the folder
 * are refused before any lookup. The platform and name settings decide which candidates are tried,
 * from the most specific to the name as given, while the low-detail body and reflection cases
 * return their single result even when it is null. Each lookup goes through tryTexture, so an
 * override of it sees them all.
 */
#include "game/base/CustomResFactory.h"

#include "game/base/LoadingRefresh.h"

#include "engine/video/textures/ITexture.h"
#include "game/base/AppHost.h"
#include "game/base/DeviceConfig.h"

namespace
{

constexpr std::size_t MIPMAP_MARKER_LENGTH = 9; // "NOMIPMAP" and the character after it

// Changes only a to z, whatever the locale; other bytes, such as those of UTF-8 text, stay as they
// are.
std::string upperAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

void replaceFirst(std::string& text, const char* from, const char* to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
    {
        text.replace(at, std::char_traits<char>::length(from), to);
    }
}

// Removes the marker and the one character after it: "road.NOMIPMAP.tga" with at = 5 becomes
// "road.tga". The position must lie within the text, or erase throws.
std::string withoutMarker(const std::string& text, std::size_t at)
{
    std::string out = text;
    out.erase(at, MIPMAP_MARKER_LENGTH);
    return out;
}

// A name that stays inside the database's folder: not absolute, no drive,
// no ".." part.
bool isContainedName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
    {
        return false;
    }
    std::size_t start = 0;
    // The equal sign lets the empty part after a closing separator be looked at too; the next
    // start is then past the end and the loop stops.
    while (start <= name.size())
    {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
        {
            end = name.size();
        }
        // Only a whole part equal to ".." is refused: "a/../b" fails, while "a..b/c" passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

void setup_tex(const boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    if (!texture)
    {
        return;
    }
    if (texture->getLODBias() != -2.0f)
    {
        texture->setLODBias(-2.0f);
    }
    if (texture->getMagFilter() != travik::video::ETFT_LINEAR)
    {
        texture->setMagFilter(travik::video::ETFT_LINEAR);
    }
    // A mipmap filter is set only where there are levels to use; in OpenGL ES a texture without
    // its full set of levels is incomplete under such a filter and does not sample properly.
    if (texture->getMinFilter() != travik::video::ETFT_LINEAR_MIPMAP_LINEAR && texture->getMipmapCount() > 1)
    {
        texture->setMinFilter(travik::video::ETFT_LINEAR_MIPMAP_LINEAR);
    }
    if (texture->getAnisotropy() != 4.0f)
    {
        texture->setAnisotropy(4.0f);
    }
}

boost::intrusive_ptr<travik::video::ITexture>
CustomResFactory::tryTexture(const travik::core::stringc& folder, travik::io::IReadFile* readFile,
                             travik::video::CTextureManager* textures, const std::string& fileName,
                             const std::string& registryName)
{
    return getTextureImpl(folder, readFile, textures, fileName.c_str(), registryName.c_str());
}

boost::intrusive_ptr<travik::video::ITexture>
CustomResFactory::getTexture(travik::collada::CResFile* file, const travik::core::stringc& folder,
                             travik::io::IReadFile* readFile, travik::video::CTextureManager* textures,
                             const travik::collada::SImage* image)
{
    const char* name = file != nullptr && image != nullptr ? file->getString(image->file) : nullptr;
    return name != nullptr && textures != nullptr ? getTexture(name, folder, readFile, textures) : nullptr;
}

boost::intrusive_ptr<travik::video::ITexture>
CustomResFactory::getTexture(const char* fileName, const travik::core::stringc& folder, travik::io::IReadFile* readFile,
                             travik::video::CTextureManager* textures)
{
    // Comes before the name check, so even a refused name keeps the loading screen moving.
    LoadingRefresh::Refresh();
    if (fileName == nullptr || !isContainedName(fileName))
    {
        return nullptr;
    }
    // Kept unchanged for the last lookup, which opens the file under this spelling, while w
    // gathers the changes and serves there as the registry name.
    const std::string given = fileName;
    std::string w = given;
    const bool lowRes = DeviceConfig::s_isLowResPlatform;
    if (lowRes)
    {
        if (w.find("pvrtc4") != std::string::npos)
        {
            replaceFirst(w, "pvrtc4", "pvrtc2");
        }
        else
        {
            replaceFirst(w, "PVRTC4", "PVRTC2");
        }
    }
    // Opens the file in the candidate's own spelling but registers it in upper case. A null result
    // is fine for setup_tex and tells the caller to try the next name.
    auto attempt = [&](const std::string& candidate) {
        boost::intrusive_ptr<travik::video::ITexture> texture =
            tryTexture(folder, readFile, textures, candidate, upperAscii(candidate));
        setup_tex(texture);
        return texture;
    };
    if (AppHost::m_TextureHashnameUpper)
    {
        if (AppHost::m_CheckForMipmap)
        {
            // A marker at the very start does not count, since nothing would be left in front of
            // it; the lower-case spelling is then searched for instead.
            std::size_t p = w.find("NOMIPMAP");
            if (p == std::string::npos || p == 0)
            {
                p = w.find("nomipmap");
            }
            const bool marked = p != std::string::npos && p > 0;
            if (lowRes)
            {
                // On a low-resolution device "road.NOMIPMAP.tga" is tried as
                // "lowRes_road.NOMIPMAP.tga", "lowRes_road.tga" and "road.tga", before the plain
                // name at the end.
                const std::string low = "lowRes_" + w;
                if (auto texture = attempt(low))
                {
                    return texture;
                }
                // The marker sits after "lowRes_" in the candidate.
                if (marked)
                {
                    // "lowRes_" is seven characters long, so a marker found at p in w sits at p +
                    // 7 here.
                    if (auto texture = attempt(withoutMarker(low, p + 7)))
                    {
                        return texture;
                    }
                }
            }
            if (marked)
            {
                if (auto texture = attempt(withoutMarker(w, p)))
                {
                    return texture;
                }
            }
        }
        w = upperAscii(w);
    }
    if (m_lowDetailCar)
    {
        const std::size_t body = w.find("_Body.tga");
        if (body != std::string::npos && body >= 1)
        {
            // "van_Body.tga" becomes "van_Body_low.tga". If that file is missing, null is returned
            // and the full-detail body is not tried.
            const std::string candidate = w.substr(0, w.find(".tga")) + "_low.tga";
            auto texture = tryTexture(folder, readFile, textures, candidate, candidate);
            setup_tex(texture);
            return texture;
        }
    }
    if (w.find("Car_Body_Reflection") != std::string::npos)
    {
        const std::size_t at = w.find("PVRTC4.tga");
        const std::string candidate = (at == std::string::npos ? w : w.substr(0, at)) + "_Fixed.PVRTC4.tga";
        auto texture = tryTexture(folder, readFile, textures, candidate, candidate);
        setup_tex(texture);
        return texture;
    }
    auto texture = tryTexture(folder, readFile, textures, given, w);
    setup_tex(texture);
    return texture;
}
