// The game's scene manager: the engine's, with six game passes (9 to 14), a
// camera range split into a far and a near part with projections and
// frusta of their own, culling against either part, and a frame routine
// that registers the scene only on every second call unless it changed and
// draws the lists in the game's fixed order.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/SViewFrustum.h"
#include "engine/video/CVertexStreams.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TrailManager;

namespace travik::video
{
class CMaterial;
}

// Which part of the camera range a test is against.
enum CULL_TYPE
{
    CULL_FAR_RANGE = 0,
    CULL_NEAR_RANGE = 1
};

// The game's render passes, after the engine's 0 to 8.
enum eGameRenderPass : std::uint32_t
{
    GAME_PASS_LEVEL = 9,
    GAME_PASS_CAR_SHADOW = 10,
    GAME_PASS_LOW_RES = 11,
    GAME_PASS_ROAD_EFFECT = 12,
    GAME_PASS_SHADOW_MESH = 13,
    GAME_PASS_LENS_FLARE = 14
};

class CustomSceneManager : public travik::scene::CSceneManager
{
public:
    using SolidList = std::vector<travik::scene::render_lists::SDefaultNodeEntry>;
    using TransparentList = std::vector<travik::scene::render_lists::STransparentNodeEntry>;
    using UnsortedList = std::vector<travik::scene::render_lists::SUnsortedNodeEntry>;

    // The far part of the range begins this far in front of the cut.
    static constexpr float FarRangeOverlap = 1840.0f;

    CustomSceneManager(travik::video::IVideoDriver* driver, travik::io::IFileSystem* fileSystem,
                       travik::gui::ICursorControl* cursorControl, travik::scene::IMeshCache* meshCache,
                       travik::gui::IGUIEnvironment* guiEnvironment);
    ~CustomSceneManager() override;

    // Passes 9 to 14 go to the game lists (13 to the pass-12 list while
    // compiling) and are always accepted; the others are the engine's.
    bool registerNodeForRendering(travik::scene::ISceneNode* node,
                                  const boost::intrusive_ptr<travik::video::CMaterial>& material,
                                  void* renderData, travik::scene::E_SCENE_NODE_RENDER_PASS pass,
                                  const travik::core::vector3df* position, std::int32_t layer) override;
    // Pre-order walk from the start (null: the root), culling against the
    // near range; the start's siblings are never visited.
    void registerSceneNodes(travik::scene::ISceneNode* start) override;
    using CSceneManager::registerSceneNodes;

    // One frame; nothing without a driver or an active camera. keepDepth
    // keeps the far range's depth for the near range; registerLights also
    // walks every light under the root.
    void drawAll(travik::scene::ISceneNode* node, bool keepDepth, bool registerLights);
    void drawAll(travik::scene::ISceneNode* start = nullptr) override { drawAll(start, false, false); }
    using CSceneManager::drawAll;

    // Renders the unsorted entries as the pass, each node seeing the entry
    // after it; the list is emptied when clear is set.
    void renderCustomList(travik::scene::E_SCENE_NODE_RENDER_PASS pass, UnsortedList& list, bool clear);

    const travik::scene::SViewFrustum& getViewFrustum(int cullType) const;
    bool isCulledCustom(const travik::scene::ISceneNode* node, int cullType) const;

    // Compiles with the engine, then gives the batched meshes back the
    // materials of the draws they were batched from (see MaterialCallback).
    boost::intrusive_ptr<travik::scene::ISceneNode>
    compile(travik::scene::ISceneNode* start, travik::scene::ISceneNode* batchNode, bool skipPostCompile,
            travik::scene::ISegmentCompileCallback* segmentCallback,
            travik::scene::ISplitSegmentChoiceCallback* splitCallback,
            const travik::core::vector3d<float>& cellSize) override;
    boost::intrusive_ptr<travik::scene::ISceneNode>
    compile(travik::scene::ISceneNode* start, travik::scene::ISceneNode* batchNode, bool skipPostCompile,
            travik::scene::ISegmentCompileCallback* segmentCallback,
            travik::scene::ISplitSegmentChoiceCallback* splitCallback, std::uint32_t sizeLimit) override;
    boost::intrusive_ptr<travik::scene::ISceneNode>
    compile(const NodeList& starts, travik::scene::ISceneNode* batchNode, bool skipPostCompile,
            travik::scene::ISegmentCompileCallback* segmentCallback,
            travik::scene::ISplitSegmentChoiceCallback* splitCallback,
            const travik::core::vector3d<float>& cellSize) override;
    boost::intrusive_ptr<travik::scene::ISceneNode>
    compile(const NodeList& starts, travik::scene::ISceneNode* batchNode, bool skipPostCompile,
            travik::scene::ISegmentCompileCallback* segmentCallback,
            travik::scene::ISplitSegmentChoiceCallback* splitCallback, std::uint32_t sizeLimit) override;

    // The engine's update, then the trails'.
    void update(float elapsedMs, bool timeOnly) override;
    TrailManager* GetTrailManager() const { return m_trailManager.get(); }

    // Builds the scene of a ".bdae" file with the application's collada
    // factory (the default one when there is no application), without its
    // lights when removeLights is set, under parent (the root when null),
    // and places it with what is given. The caller holds the returned
    // reference; null when the file gives no scene.
    travik::scene::ISceneNode* SceneMng_Construct(travik::scene::ISceneNode* parent, const char* fileName,
                                                  bool constructionFlag,
                                                  const travik::core::vector3df* position,
                                                  const travik::core::quaternion* rotation,
                                                  const travik::core::vector3df* scale, bool removeLights);
    // Takes the scene out of parent (the root when null) and drops the
    // caller's reference.
    void SceneMng_Deconstruct(travik::scene::ISceneNode* scene, travik::scene::ISceneNode* parent);

    // What the garage menu's car preview shows this frame: filled by the
    // game's menus (null: no preview). The car is drawn when renderCar is
    // set; offset is in camera space, angles are Euler angles in radians.
    struct SCarPreview
    {
        bool renderCar = false;
        travik::scene::ISceneNode* car = nullptr;
        travik::core::vector3df offset;
        travik::core::vector3df angles;
    };
    static bool (*s_carPreview)(SCarPreview& preview);

    // Empties the engine's lists and the six game lists.
    void ClearRenderList();

    // A quad of one colour over the screen, drawn from a top view with an
    // orthographic projection (both left set) and the built-in material
    // "Unlit Non Textured Blend" (technique 255 when there is none).
    void drawFullScreenQuad(travik::video::SColor color);
    // A clip-space quad with the colours at (-1, -1), (-1, 1), (1, -1) and
    // (1, 1), drawn with the current material; the transforms are put back.
    void drawFullScreenQuad(const travik::video::SColor* colors);
    // A small triangle of one colour near a screen corner, drawn like the
    // one-colour quad with a material instance of its own.
    void draw2DTriangle(travik::video::SColor color);

    const travik::core::matrix4& getFarProjection() const { return m_farProjection; }
    const travik::core::matrix4& getNearProjection() const { return m_nearProjection; }
    SolidList& getGameSolidList(std::uint32_t pass);
    TransparentList& getGameTransparentList(std::uint32_t pass);

    // The registration phase shared by every drawAll: 0 registers.
    static int RegisterFrame;
    // Switches read by drawAll; nothing in the game turns them off.
    static bool EnableTrails;
    static bool EnableSolidRoadNodes;
    static bool EnableTransparentRoadNodes;

    // Set when a post effect is applied in the middle of the lists and the
    // cars are drawn after it in a pass of their own; m_isCarsPass is set
    // while the cars branch registers for that pass. Both start clear.
    bool m_isPostEffectMidScene = false;
    bool m_isCarsPass = false;

private:
    void updateRanges();
    void drawCarPreview(travik::video::IVideoDriver* driver);
    template <class Start, class Limit>
    boost::intrusive_ptr<travik::scene::ISceneNode>
    compileRestoring(const Start& start, travik::scene::ISceneNode* batchNode, bool skipPostCompile,
                     travik::scene::ISegmentCompileCallback* segmentCallback,
                     travik::scene::ISplitSegmentChoiceCallback* splitCallback, const Limit& limit);
    void registerFrame(travik::scene::ISceneNode* node, bool registerLights);
    void addGameSolid(SolidList& list, travik::scene::ISceneNode* node,
                      const boost::intrusive_ptr<travik::video::CMaterial>& material, void* renderData,
                      std::int32_t layer);

    travik::core::matrix4 m_farProjection;
    travik::core::matrix4 m_farViewProjection;
    travik::scene::SViewFrustum m_farFrustum;
    travik::core::matrix4 m_nearProjection;
    travik::core::matrix4 m_nearViewProjection;
    travik::scene::SViewFrustum m_nearFrustum;
    float m_lodComplement = 1.0f;

    // 24 bytes: position, uv, colour.
    struct SScreenVertex
    {
        float x, y, z, u, v;
        travik::video::SColor color;
    };
    // 36 bytes: position, uv, normal, colour.
    struct SWorldVertex
    {
        float x, y, z, u, v, nx, ny, nz;
        travik::video::SColor color;
    };

    void drawTopView(const boost::intrusive_ptr<travik::video::CMaterial>& material,
                     const travik::video::CVertexStreams& streams, std::uint32_t vertexCount);

    SScreenVertex m_screenQuad[4];
    SWorldVertex m_worldQuad[4];
    SWorldVertex m_triangle[3];
    boost::intrusive_ptr<travik::video::CVertexStreams> m_screenQuadStreams;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_worldQuadStreams;
    boost::intrusive_ptr<travik::video::CVertexStreams> m_triangleStreams;
    boost::intrusive_ptr<travik::video::CMaterial> m_quadMaterial;

    std::unique_ptr<TrailManager> m_trailManager;

    SolidList m_pass9;
    SolidList m_pass10;
    SolidList m_pass11;
    SolidList m_pass12;
    TransparentList m_pass13;
    TransparentList m_pass14;
};

// Told, while a compile batches, of each batch material with the source
// material whose draws it took first; the map keeps the first source of
// every batch-material hash.
class MaterialCallback
{
public:
    void onSetMaterial(travik::video::CMaterial* source, const travik::video::CMaterial* batch);
    std::map<std::uint64_t, boost::intrusive_ptr<travik::video::CMaterial>> Materials;
};

// Switches every material of the node and its subtree, except reflection
// ones, to the technique "col-tex-comb" ("col-tex-comb-alpha" for
// alpha-tested materials) when its renderer has one, with "env-color"
// white, keeping the old first pass's blending.
void RecursiveSetNodeTechnique(travik::scene::ISceneNode* node);

// Gives each mesh-carrying node under node (itself included) back, at every
// material index whose hash the map holds, the recorded source material.
void RecursiveRestoreNodeMtl2(
    travik::scene::ISceneNode* node,
    const std::map<std::uint64_t, boost::intrusive_ptr<travik::video::CMaterial>>& map);
