// The game's choice of texture file for a texture named in a ".bdae" file:
// half-rate compressed variants and "lowRes_" files on low-resolution
// devices, mipmap-less variants, upper-case registry names, low-detail car
// bodies and fixed car reflections; every texture it returns gets the
// game's sampling settings (setup_tex).
#pragma once

#include "engine/collada/CColladaResFileManager.h"

#include <string>

class CustomResFactory : public travik::collada::CResFactory
{
public:
    boost::intrusive_ptr<travik::video::ITexture> getTexture(travik::collada::CResFile* file,
                                                             const travik::core::stringc& folder,
                                                             travik::io::IReadFile* readFile,
                                                             travik::video::CTextureManager* textures,
                                                             const travik::collada::SImage* image) override;

    // The lookup by the file name the image gives; null when no candidate
    // yields a texture, and for a name that would leave the database's
    // folder (absolute, a drive, or a ".." part).
    boost::intrusive_ptr<travik::video::ITexture> getTexture(const char* fileName, const travik::core::stringc& folder,
                                                             travik::io::IReadFile* readFile,
                                                             travik::video::CTextureManager* textures);

    // Set by the race car while it builds a car marked low-detail.
    bool m_lowDetailCar = false;

protected:
    // One try: the engine's lookup under a file name and a registry name.
    virtual boost::intrusive_ptr<travik::video::ITexture> tryTexture(const travik::core::stringc& folder,
                                                                     travik::io::IReadFile* readFile,
                                                                     travik::video::CTextureManager* textures,
                                                                     const std::string& fileName,
                                                                     const std::string& registryName);
};

// The game's sampling: LOD bias -2, linear magnification, trilinear
// minification (with more than one mip level), anisotropy 4; each value
// that changes marks its bit for the driver.
void setup_tex(const boost::intrusive_ptr<travik::video::ITexture>& texture);
