#pragma once

#include "engine/video/textures/IImageLoader.h"

#include <cstdint>

namespace travik::video
{

// Each returns a new loader or writer holding the caller's one reference.
IImageLoader* createImageLoaderBMP();
IImageLoader* createImageLoaderJPG();
IImageLoader* createImageLoaderTGA();
IImageLoader* createImageLoaderPNG();
IImageLoader* createImageLoaderDDS();
IImageLoader* createImageLoaderPVR();
IImageWriter* createImageWriterJPG();
IImageWriter* createImageWriterTGA();
IImageWriter* createImageWriterPNG();

namespace detail
{

// True when the part of the name from its last "." on is one of the
// extensions (a null-terminated list); false for a name without ".".
bool hasLastExtension(const char* fileName, const char* const* extensions);
// True when the name contains one of the texts anywhere.
bool containsAny(const char* fileName, const char* const* texts);
// True for a texture size from a file header that no side of is 0 or past
// the largest texture size; otherwise logs the refusal.
bool checkTextureSize(io::IReadFile* file, std::uint32_t width, std::uint32_t height, std::uint32_t depth);

} // namespace detail
} // namespace travik::video
