// The game's toolbox of static operations on scenes and texts, and the
// Spinner that turns the car in the car-selection menu.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace travik::scene
{
class ISceneNode;
class ICameraSceneNode;
class ISceneManager;
class CSceneManager;
class IMesh;
} // namespace travik::scene

namespace travik::video
{
class CMaterial;
class CMaterialRenderer;
struct SRenderPass;
namespace detail::renderpass
{
struct SRenderState;
}
class ITexture;
class IVideoDriver;
enum E_TEXTURE_FILTER_TYPE : std::uint32_t;
} // namespace travik::video

namespace travik::core
{
template <class T> class aabbox3d;
} // namespace travik::core

class RaceCar;

class SceneHelper
{
public:
    // smaller, forward and backward turn from a to b, in radians.
    struct AngleComponents
    {
        float smaller;
        float forward;
        float backward;
    };

    // Visits the node and its whole subtree in pre-order, children in order,
    // without recursion (a scene's depth is its file's to choose); each node
    // is held while it is visited.
    static void ForEachNode(travik::scene::ISceneNode* root,
                            const std::function<void(travik::scene::ISceneNode*)>& visit);

    // Gives the pass the blending of old (enable, equation, factors, colour)
    // and marks it changed, when any of them differs.
    static void CopyPassBlending(travik::video::SRenderPass& pass,
                                 const travik::video::detail::renderpass::SRenderState& old);

    // Whether the node lies anywhere below the parent (not the parent itself).
    static bool IsNodeChildOf(const travik::scene::ISceneNode* parent, const travik::scene::ISceneNode* node);
    // Shows or hides the node and its whole subtree.
    static void SetVisibleAll(bool visible, travik::scene::ISceneNode* node);
    // The first "mesh" node of the subtree (the node first), else the first
    // database mesh, else the first skinned mesh; null when none.
    static travik::scene::ISceneNode* GetMeshFromNode(travik::scene::ISceneNode* node);

    // The scene manager's search by name from start.
    static travik::scene::ISceneNode* FindNodeByName(travik::scene::ISceneManager* manager,
                                                     travik::scene::ISceneNode* start, const char* name);
    // The first database camera under the node of that name (under the root
    // when there is none); null when none.
    static travik::scene::ISceneNode* GetColladaCamera(travik::scene::ISceneManager* manager,
                                                       const char* name, travik::scene::ISceneNode* start);
    // That camera, made the active one (also when null).
    static travik::scene::ISceneNode* SetActiveColladaCamera(travik::scene::ISceneManager* manager,
                                                             const char* name,
                                                             travik::scene::ISceneNode* start);

    // Materials and textures over node trees. A mesh node is one of type
    // "daem", "daes" or "mesh"; its buffers' materials are replaced without
    // attribute maps.
    static void SetDiffuseColor(travik::scene::ISceneNode* node, travik::video::SColor color);
    // The first technique of exactly that name, else -1.
    static int GetMaterialTechniqueID(const travik::video::CMaterialRenderer* renderer, const char* name);
    // Technique (fog ? 1 : 0) + (lighting ? 2 : 0) on the node's own
    // materials, except reflection and alpha-tested ones.
    static void SetNodeFogLightingEnabled(travik::scene::ISceneNode* node, bool fog, bool lighting);
    static void AssignTextureToNodeMesh(travik::scene::ISceneNode* node,
                                        const boost::intrusive_ptr<travik::video::ITexture>& texture);
    static void AssignMaterialToNodeMesh(travik::scene::ISceneNode* node,
                                         const boost::intrusive_ptr<travik::video::CMaterial>& material);
    static void SetMaterial(travik::scene::ISceneNode* node,
                            const boost::intrusive_ptr<travik::video::CMaterial>& material);
    // Only the buffers whose material is oldMaterial itself.
    static void ReplaceMaterial(travik::scene::ISceneNode* node,
                                const boost::intrusive_ptr<travik::video::CMaterial>& newMaterial,
                                const travik::video::CMaterial* oldMaterial);
    // Buffers whose texture is named as oldTexture (or that have none) get
    // newTexture; a null oldTexture replaces every texture.
    static void SetNodeTexture(travik::scene::ISceneNode* node, const travik::video::ITexture* oldTexture,
                               const boost::intrusive_ptr<travik::video::ITexture>& newTexture);
    static void SetNodeTexture(travik::scene::ISceneNode* node,
                               const boost::intrusive_ptr<travik::video::ITexture>& texture);
    // The texture of the first buffer of the first mesh node with buffers.
    static boost::intrusive_ptr<travik::video::ITexture> GetNodeTexture(travik::scene::ISceneNode* node);

    // New material instances of built-in types (null without a driver or
    // when the type cannot be made), the texture in their "Texture"
    // parameter.
    static boost::intrusive_ptr<travik::video::CMaterial>
    CreateMaterialWithTexture(travik::video::IVideoDriver* driver, std::uint8_t type,
                              const boost::intrusive_ptr<travik::video::ITexture>& texture);
    static boost::intrusive_ptr<travik::video::CMaterial>
    CreateGenericTexturedMaterial(travik::video::IVideoDriver* driver,
                                  const boost::intrusive_ptr<travik::video::ITexture>& texture);
    // "Unlit Non Textured Blend Material Color", its "Diffuse Color" set
    // from the four floats (0..1) when given.
    static boost::intrusive_ptr<travik::video::CMaterial>
    CreateGenericMaterial(travik::video::IVideoDriver* driver, const float* color);

    // The same with the texture manager's texture of that name (registered
    // or loaded).
    static boost::intrusive_ptr<travik::video::CMaterial>
    CreateMaterialWithTexture(travik::video::IVideoDriver* driver, std::uint8_t type, const char* textureName);
    // Every buffer of a database mesh node (not its children) gets a new
    // material instance of the built-in type, one per buffer.
    static void SetColladaMaterialType(travik::video::IVideoDriver* driver, travik::scene::ISceneNode* root,
                                       std::uint8_t type);

    // The texture manager's texture of that name, looked up with mip maps
    // switched as asked (the driver's option comes back afterwards), with
    // its filters applied.
    static boost::intrusive_ptr<travik::video::ITexture> GetTexture(travik::video::IVideoDriver* driver,
                                                                    const char* name, bool mipMaps,
                                                                    travik::video::E_TEXTURE_FILTER_TYPE minFilter,
                                                                    travik::video::E_TEXTURE_FILTER_TYPE magFilter);
    // Changes only what differs; a mip-map minification filter is refused
    // for a texture of one level.
    static void SetMinMagFilters(travik::video::ITexture* texture, travik::video::E_TEXTURE_FILTER_TYPE minFilter,
                                 travik::video::E_TEXTURE_FILTER_TYPE magFilter);
    // Textures choose their mip maps through GetTexture; nothing to switch.
    static void SetMipMapsFlag(bool) {}
    // An empty R8G8B8A8 texture without mip maps, registered under the name
    // and clamped to its edges on both axes.
    static boost::intrusive_ptr<travik::video::ITexture> GetGenericTexture(travik::video::IVideoDriver* driver,
                                                                           int width, int height, const char* name);
    // Clears the reference and unregisters the texture; purge also frees
    // what the driver no longer uses. Nothing for a null reference or an
    // unknown name.
    static void RemoveTexture(travik::video::IVideoDriver* driver,
                              boost::intrusive_ptr<travik::video::ITexture>& texture, bool purge);
    static void RemoveTexture(travik::video::IVideoDriver* driver, const char* name, bool purge);

    // By pixel format: 3 for R8G8B8, 4 for the 32-bit RGBA orders, 0 for the
    // others (B8G8R8 included).
    static int GetTextureDataBytesPerPixel(const travik::video::ITexture* texture);
    static std::uint32_t GetTextureDataSize(const travik::video::ITexture* texture);
    static std::uint32_t GetDataOffset(const travik::video::ITexture* texture, int x, int y);

    // Debug lines, queued and drawn once by the next Draw3DLines.
    struct line3D
    {
        travik::core::vector3df start;
        travik::core::vector3df end;
        travik::video::SColor color;
    };
    static std::vector<line3D> line3DsToDisplay;
    static void Draw3DLine(const travik::core::vector3df& start, const travik::core::vector3df& end,
                           travik::video::SColor color);
    // With the shared "Unlit Non Textured No Depth" material in opaque black.
    static void Draw3DLines(travik::video::IVideoDriver* driver);

    // A white point light with a faint grey ambient under the root.
    static travik::scene::ISceneNode* AddGenericLight(travik::scene::CSceneManager* manager,
                                                      const travik::core::vector3df& position);
    // A mesh node for the mesh under the root, named when a name is given;
    // null (with an error logged) when it cannot be made.
    static travik::scene::ISceneNode* AddMeshToScene(travik::scene::CSceneManager* manager,
                                                     const boost::intrusive_ptr<travik::scene::IMesh>& mesh,
                                                     const travik::core::vector3df& position, const char* name);
    // A sphere of that radius, or a cube the size of the box turned by the
    // Euler angles (radians), under the parent (the root when null), in the
    // generic colour material.
    static travik::scene::ISceneNode* AddSphere(travik::scene::CSceneManager* manager,
                                                const travik::core::vector3df& position, float radius,
                                                travik::scene::ISceneNode* parent, const float* color);
    static travik::scene::ISceneNode* AddCube(travik::scene::CSceneManager* manager,
                                              const travik::core::vector3df& position,
                                              const travik::core::vector3df& rotation,
                                              const travik::core::aabbox3d<float>& box,
                                              travik::scene::ISceneNode* parent, const float* color);
    // Screenshots are taken by the shell; nothing to do here.
    static void SaveScreenshot() {}
    // Walks the node's subtree reading names and types; writes nothing.
    static void PrintNodeHierarchy(travik::scene::ISceneNode* node, int depth);

    // The player's name, shortened to maxLength (at least 4) with "..."
    // when longer; 0 keeps it whole; empty for no car (a null name).
    static std::string GetPlayerNameByCar(const char* playerName, int maxLength);

    // The name of a scene-node type code ("MESH", "LIGHT", ...), or null.
    static const char* GetType(std::uint32_t type);
    // Removes every node of the type below the node (the node stays), the
    // deepest first.
    static void RemoveChildNodeType(travik::scene::ISceneNode* node, std::uint32_t type);

    // Three corners of a flat screen mesh, from its triangle selector's
    // triangles: a has the smallest x (then y), b the largest x (then y), c
    // spans the largest triangle with them (the first vertex in x, y, z
    // order when all lie on one line). False, outs untouched, without a
    // selector or triangles.
    static bool GetFlashScreenCorners(const travik::scene::ISceneNode* screen, travik::core::vector3df& a,
                                      travik::core::vector3df& b, travik::core::vector3df& c);

    // Three low bytes: trunc(A * t + B * (1 - t)) with t = alpha / 255; top
    // byte alpha.
    static travik::video::SColor CombineColorsUsingTransparency(std::uint8_t alpha,
                                                                travik::video::SColor colorA,
                                                                travik::video::SColor colorB);

    static AngleComponents GetATAN2AngleComponents(travik::core::vector2df a, travik::core::vector2df b);
    static float GetATAN2AnglePlusMinus(travik::core::vector2df a, travik::core::vector2df b);
    // The turn about y from +z to the direction: forward when unsigned, the
    // smaller turn with its sign otherwise.
    static float GetYRotationFromDirection(const travik::core::vector3df& direction, bool isSigned);

    // "-mm:ss.hh" without whole hours.
    static std::string TimeToStrMSC(std::int32_t ms);
    // The fields selected by bits 3 (hours), 2 (minutes), 1 (seconds) and 0
    // (hundredths), at least two digits each, joined by ':'.
    static std::string TimeToStr(std::int32_t ms, std::uint32_t fields);
    // "+m:ss.hh" with all minutes; "-" for a negative time.
    static std::string FormatTimeString(std::int32_t ms);
    static std::string IntToStr(std::uint32_t value);

    // Debug dumps of raw pixels into the save folder. The name must be a
    // plain file name (no folders, not "." or ".."); false when it is not,
    // when the file cannot be written or when the image is too large for
    // the format. TGA: uncompressed true colour, the pixels as given. BMP:
    // 24-bit pixels get red and blue exchanged in a copy, and rows are
    // padded to four bytes.
    static bool WriteTextureToFileTGA(const char* fileName, std::uint16_t width, std::uint16_t height,
                                      std::uint8_t bitsPerPixel, const std::uint8_t* data);
    static bool WriteTextureToFileBMP(const char* fileName, std::uint16_t width, std::uint16_t height,
                                      std::uint8_t bitsPerPixel, const std::uint8_t* data);
};

// A value turned by swiping. The owner sets the speeds, decay, direction,
// held and moved; Update gives the angle once per frame.
class Spinner
{
public:
    float Update(float dtMs);
    void Reset(float angle);
    void SetSpeed(float value);

    float angle = 0.0f;
    float speed = 0.0f;
    // 0 turns the angle up, 1 (or anything but 2) down, 2 holds it.
    int direction = 0;
    float minSpeed = 0.0f;
    float maxSpeed = 0.0f;
    // Fraction of the speed lost per second.
    float decay = 0.0f;
    bool held = false;
    bool moved = false;
};
