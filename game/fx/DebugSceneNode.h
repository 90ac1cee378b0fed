// World-space debug shapes (triangles, line segments, boxes), each with its
// own colour, drawn with the driver's 3D primitives in the solid pass.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/triangle3d.h"
#include "engine/scene/ISceneNode.h"

#include <memory>
#include <vector>

// Keeps debug shapes by value in three lists, one for each kind, and draws them as a scene node.
// Callers add shapes at any time, the scene manager asks the node to register, and render then
// reads the lists. The node owns its items and holds them until they are cleared, and its own
// position does not affect where they appear.
class DebugSceneNode : public travik::scene::ISceneNode
{
public:
    struct RenderTriangle
    {
        travik::core::triangle3d<float> triangle;
        travik::video::SColor color;
    };
    struct RenderLine
    {
        travik::core::vector3df start;
        travik::core::vector3df end;
        travik::video::SColor color;
    };
    struct RenderBox
    {
        travik::core::aabbox3d<float> box;
        travik::video::SColor color;
    };

    DebugSceneNode();

    void AddRenderTriangle(const travik::core::triangle3d<float>& triangle, travik::video::SColor color);
    void AddRenderLine(const travik::core::vector3df& start, const travik::core::vector3df& end,
                       travik::video::SColor color);
    void AddRenderBox(const travik::core::aabbox3d<float>& box, travik::video::SColor color);
    void ClearAllRenderItems();

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    // Returns the fixed box at the origin, whatever has been added, so it must not be used to find
    // the extent of the shapes.
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    travik::scene::E_SCENE_NODE_TYPE getType() const override { return travik::scene::ESNT_ANY; }

    std::size_t getTriangleCount() const { return m_triangles.size(); }
    std::size_t getLineCount() const { return m_lines.size(); }
    std::size_t getBoxCount() const { return m_boxes.size(); }

private:
    travik::core::aabbox3d<float> m_box{0, 0, 0, 0, 0, 0};
    // Each item is a separate allocation owned by its list, so its address stays the same when the
    // list grows.
    std::vector<std::unique_ptr<RenderTriangle>> m_triangles;
    std::vector<std::unique_ptr<RenderLine>> m_lines;
    std::vector<std::unique_ptr<RenderBox>> m_boxes;
};
