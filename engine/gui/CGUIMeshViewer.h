#pragma once

#include "engine/gui/IGUIMeshViewer.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/video/material/CMaterial.h"

namespace travik::gui
{

class CGUIMeshViewer : public IGUIMeshViewer
{
public:
    CGUIMeshViewer(IGUIEnvironment* environment, IGUIElement* parent, std::int32_t id,
                   const core::rect<std::int32_t>& rectangle);

    void setMesh(const boost::intrusive_ptr<scene::IAnimatedMesh>& mesh) override { m_mesh = mesh; }
    const boost::intrusive_ptr<scene::IAnimatedMesh>& getMesh() const override { return m_mesh; }
    void setMaterial(const boost::intrusive_ptr<video::CMaterial>& material) override { m_material = material; }
    const boost::intrusive_ptr<video::CMaterial>& getMaterial() const override { return m_material; }

    // Every event is the parent's to answer.
    bool OnEvent(const SEvent& event) override { return sendToParent(event); }
    void draw() override;

    // The frame shown at the timer's time (ms): one every 20 ms, looping; 0
    // for a mesh without frames.
    static std::uint32_t frameAt(std::uint32_t time, std::uint32_t frameCount);

private:
    void drawMesh(const core::rect<std::int32_t>& viewport);

    boost::intrusive_ptr<scene::IAnimatedMesh> m_mesh;
    boost::intrusive_ptr<video::CMaterial> m_material;
};

} // namespace travik::gui
