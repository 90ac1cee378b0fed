#pragma once

#include "engine/collada/SColladaRecords.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/EShaderParameterTypes.h"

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
class CRootSceneNode;

// The bytes one element of a value of the type takes in its value block; 0
// for the types whose values are not numbers (surface, url, technique).
std::uint32_t getParameterStride(std::int32_t type);
// The type's name as messages print it; "unknown" outside the table.
const char* getParameterString(std::int32_t type);
// Whether a value of the type may feed a renderer parameter of the value type.
bool isParameterTypeValidSourceFor(std::int32_t type, video::E_SHADER_PARAMETER_VALUE_TYPE valueType);

// A new material of the renderer named after the record, with the record's
// values written over the renderer's defaults; empty without a renderer.
// Light references are queued at the root when one is given.
boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                      const boost::intrusive_ptr<video::CMaterialRenderer>& renderer,
                                                      const SMaterial* record, CRootSceneNode* root);

// Writes an effect parameter's value as the renderer's default for the
// parameter at the index. False, logged, when the value has too few elements
// or is of a type that cannot feed the parameter. The database is the one
// that holds the parameter record.
bool setMaterialParameter(const CColladaDatabase& database,
                          const boost::intrusive_ptr<video::CMaterialRenderer>& renderer, std::uint16_t index,
                          const SNewParam& param, CRootSceneNode* root);

} // namespace travik::collada
