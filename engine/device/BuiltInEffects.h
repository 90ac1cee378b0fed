#pragma once

#include "engine/io/IFileArchive.h"

namespace travik
{

namespace detail
{
// One file of the built-in effects, generated at build time from the tool
// that writes the default effects.
struct SBuiltInFile
{
    const char* Name;
    const unsigned char* Data;
    unsigned Size;
};
extern const SBuiltInFile BuiltInEffectFiles[];
extern const unsigned BuiltInEffectFileCount;
} // namespace detail

// The engine's copy of the default effects file ("DefaultEffects.bdae"), the
// stencil-shadow effect file ("ShadowVolume.bdae") and the shaders their
// passes name, as an archive the device's file system asks
// after the disk: a program runs without the files beside it, and one that
// has its own gets those. Names match exactly, a leading "./" left out.
io::IFileArchive* createBuiltInEffectsArchive();

} // namespace travik
