// The track's material tables, built once per track load: every material of
// the track's geometry and level objects that the colour flash recolours
// (with its combined-colour technique), and the road materials that reflect
// the sun (their textures named in SPECULAR_TEXTURES), which switch to the
// technique "road_lm" while the lens flare is on and back to their own when
// it is off.
#pragma once

#include "engine/core/SColor.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}
namespace travik::video
{
class ITexture;
}

struct MaterialInfo
{
    travik::video::SColor color{255, 255, 255, 255};
    std::uint8_t ferovinTechnique = 255; // the combined-colour technique, 255 none
    std::uint8_t baseTechnique = 255;
    std::int32_t unused = -1;
};

using MaterialInfoMap = std::map<boost::intrusive_ptr<travik::video::CMaterial>, MaterialInfo>;

// The flash's records, the specular road materials found and not yet set up,
// and every specular road material with its own and its "road_lm" technique.
extern MaterialInfoMap origMaterialInfo;
extern std::map<boost::intrusive_ptr<travik::video::CMaterial>, bool> specMaterials;
extern std::vector<boost::intrusive_ptr<travik::video::CMaterial>> specRoadMats;
extern std::vector<std::uint8_t> specRoadMatsDefaultID;
extern std::vector<std::uint8_t> specRoadMatsTechID;

// The direction of the sun that the road reflects.
extern const float positionOfReflection[3];

// Walks the node and its subtree (without recursion): the materials of mesh
// and batch nodes are checked for specular road textures and given their
// combined-colour record.
void constructMaterialInfo(travik::scene::ISceneNode* node, MaterialInfoMap& map);
// The specular road materials found switch to "road_lm" with the noise
// texture; the found list is emptied.
void SetupSpecularRoadMaterials(const boost::intrusive_ptr<travik::video::ITexture>& noise);
// One frame of the reflecting road: "road_lm" with the sun's direction while
// the lens flare is on, the material's own technique while it is off.
void UpdateSpecularRoad(bool lensFlareDisabled);
// Empties every table, letting go of the materials.
void ClearTrackMaterialTables();
