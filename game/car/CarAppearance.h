#pragma once

// The generated textures of a race car and the garage runs that compose
// them: the body painted from its image, mask and colours, the rims painted
// from theirs, and the car's decal laid over the paint. The race car owns
// one; it gives it the body and rims textures it found on its model, their
// image names, the catalogue's colour triplets and the car pack's decal
// entry.
#include "game/car/CarDecals.h"
#include "game/car/CarPaint.h"

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace travik::io
{
class IFileSystem;
}
namespace travik::video
{
class ITexture;
class IVideoDriver;
class CTextureManager;
} // namespace travik::video

class CarAppearance
{
public:
    CarAppearance();
    ~CarAppearance();
    CarAppearance(const CarAppearance&) = delete;
    CarAppearance& operator=(const CarAppearance&) = delete;

    // width x height x bytes per pixel of the first level; 0 without one.
    static std::size_t GetTextureDataSize(const travik::video::ITexture* texture);
    static int GetTextureDataBytesPerPixel(const travik::video::ITexture* texture);

    // An opponent's half-size body texture, registered under the "_low"
    // image's name (with the car's index when that name is taken and the
    // model was cached): the names are updated and the new texture returned
    // (null without a body texture). The caller puts it on its materials.
    boost::intrusive_ptr<travik::video::ITexture>
    MakeOpponentBodyTexture(travik::video::CTextureManager& textures, int carIndex, bool meshCached);
    // A private 32-bit copy of a texture shared with an earlier car.
    static boost::intrusive_ptr<travik::video::ITexture>
    MakePrivateTexture(travik::video::CTextureManager& textures, const travik::video::ITexture& shared,
                       const std::string& name);

    // A customisation run.
    void BeginCarCustomize();
    void BeginCarBodyCustomize() {}
    void CarCustomizeBody(const CarCustomizeColor& colors);
    void EndCarBodyCustomize() {}
    void BeginCarRimsCustomize();
    void CarCustomizeRims(int c1, int c2, int c3);
    void EndCarRimsCustomize();
    void UpdateCarCustomize();
    void EndCarCustomize();
    // Paints with colour triplet index (softened unless m_ExactColors),
    // around a complete run when full.
    void SetCarColor(int index, bool full);

    // Decals.
    void BeginCarDecalCustomize();
    void SetCurrentDecalFrame(int frame);
    int GetCurrentDecalFrame() const { return m_CurrentDecalFrame; }
    void CarCustomizeDecalLayer(int layer, int slot, int c, unsigned char r, unsigned char g, unsigned char b,
                                int dx, int dy, int image);
    void CreateDecalTextureEx(int frame, int k, unsigned char r, unsigned char g, unsigned char b, int dx,
                              int dy);
    void UpdateCarBodyWithDecalFrame(int frame);
    void UpdateCarBodyWithDecalFrameModuleEx(int frame, int first, int last);
    void EndCarDecalCustomize();
    void SetCarDecal(int set, int index, bool full);
    const std::map<int, std::string>& GetListOfDecalImages() const
    {
        return m_DecalImages.GetListOfImages();
    }

    // What the race car gives.
    travik::io::IFileSystem* m_FileSystem = nullptr;
    travik::video::IVideoDriver* m_Driver = nullptr;
    boost::intrusive_ptr<travik::video::ITexture> m_BodyTexture;
    boost::intrusive_ptr<travik::video::ITexture> m_RimsTexture;
    std::string m_BodyTextureName;
    std::string m_BodyMaskName;
    std::string m_RimsTextureName;
    std::string m_RimsMaskName;
    std::vector<std::array<std::uint32_t, 3>> m_ColorTriplets;
    bool m_ExactColors = false;
    std::vector<std::uint8_t> m_DecalEntry;
    // The race state commits the textures right after each copy.
    bool m_InRaceState = false;

    // What a run keeps.
    int m_ColorIndex = 0;
    std::vector<std::uint32_t> m_BodyPixels;
    std::vector<std::uint32_t> m_RimsBasePixels;
    std::vector<std::uint32_t> m_RimsMaskPixels;
    std::vector<std::uint32_t> m_RimsPixels;
    DecalImageManager m_DecalImages;
    std::vector<DecalModule> m_DecalModules;
    std::vector<DecalFrame> m_DecalFrames;
    std::vector<std::uint8_t> m_DecalPlacements;
    std::vector<std::uint8_t> m_DecalFrameTable;
    int m_CurrentDecalFrame = -1;

private:
    // Reads an image file into 32-bit words of the texture's data size
    // (zeroed where the image does not reach).
    std::vector<std::uint32_t> LoadPixels(const std::string& fileName,
                                          const travik::video::ITexture* texture) const;
    void WriteTexture(const boost::intrusive_ptr<travik::video::ITexture>& texture,
                      const std::vector<std::uint32_t>& pixels, int access);
    void CommitTextures();
};
