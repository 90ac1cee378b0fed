// The effects of the game's own scene nodes come out of asset databases
// ("CustomEffects.bdae", "ShadowNeon.bdae"). A program may put a loader of
// its own in front of the databases (tests build their programs in place).
#pragma once

#include <boost/intrusive_ptr.hpp>

namespace travik::video
{
class CMaterial;
class CMaterialRenderer;
class IVideoDriver;
} // namespace travik::video

namespace GameEffects
{

using Loader = boost::intrusive_ptr<travik::video::CMaterialRenderer> (*)(travik::video::IVideoDriver* driver,
                                                                         const char* file, const char* effect);
// Asked first; null or an empty answer falls back on the database.
extern Loader EffectLoader;

// The effect's renderer: through the loader, else the named database opened
// with the engine's default factory. Null when neither has it.
boost::intrusive_ptr<travik::video::CMaterialRenderer> LoadEffect(travik::video::IVideoDriver* driver,
                                                                  const char* file, const char* effect);
// A material on technique 0 of the effect, or null.
boost::intrusive_ptr<travik::video::CMaterial> LoadEffectMaterial(travik::video::IVideoDriver* driver,
                                                                  const char* file, const char* effect);

} // namespace GameEffects
