#pragma once

#include "engine/video/textures/IImageLoader.h"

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

} // namespace detail
} // namespace travik::video
