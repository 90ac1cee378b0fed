#pragma once

#include "engine/collada/SColladaMaterialRecords.h"
#include "engine/core/coreUtil.h"
#include "engine/video/SRenderState.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{
class CMaterialRenderer;
class IVideoDriver;
} // namespace travik::video

namespace travik::collada
{

class CColladaDatabase;
class CColladaFactory;
class CRootSceneNode;
struct SEffectList;

// The engine's pass state from a pass's stored render states.
video::detail::renderpass::SRenderState convertRenderStates(const SRenderStates& states);

// The profile an effect is built with on the OpenGL ES 2 driver: the
// programmable passes, shaders from the driver's GLSL shader manager and
// bindings by uniform name.
struct SProfileGLES2Traits;
// The profile of the null driver: the fixed-function passes, shaders named by
// a process-wide counter and bindings by parameter type.
struct SProfileNullTraits;

// Builds one renderer of exactly the name from the effects of the list,
// with the profile the driver's type selects; none for a driver without one.
boost::intrusive_ptr<video::CMaterialRenderer> createMaterialRenderer(const CColladaDatabase& database,
                                                                      video::IVideoDriver* driver,
                                                                      const char* name, const SEffectList& list,
                                                                      CRootSceneNode* root,
                                                                      CColladaFactory& factory);

template <class Traits>
boost::intrusive_ptr<video::CMaterialRenderer>
createMaterialRendererForProfile(const CColladaDatabase& database, video::IVideoDriver* driver, const char* name,
                                 const SEffectList& list, CRootSceneNode* root, CColladaFactory& factory);

} // namespace travik::collada
