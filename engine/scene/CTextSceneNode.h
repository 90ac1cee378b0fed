#pragma once

#include "engine/scene/ITextSceneNode.h"

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace travik::gui
{
class IGUIFont;
}

namespace travik::video
{
class CMaterialRendererManager;
}

namespace travik::scene
{

class CMesh;
class CSceneCollisionManager;

// Text drawn on the screen with a GUI font, centred on the point onto
// which the node's world position projects, in the transparent pass. A node
// without a font or collision manager draws nothing; the collision manager
// is not held and must outlive the node.
class CTextSceneNode : public ITextSceneNode
{
public:
    CTextSceneNode(std::int32_t id, gui::IGUIFont* font, CSceneCollisionManager* collisionManager,
                   const core::vector3df& position, const wchar_t* text, video::SColor color);
    ~CTextSceneNode() override;

    void setText(const wchar_t* text) override { m_text = text != nullptr ? text : L""; }
    void setTextColor(video::SColor color) override { m_color = color; }
    const std::wstring& getText() const { return m_text; }
    video::SColor getTextColor() const { return m_color; }
    gui::IGUIFont* getFont() const { return m_font; }

    bool onRegisterSceneNode() override;
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_TEXT; }

private:
    std::wstring m_text;
    video::SColor m_color;
    gui::IGUIFont* m_font;
    CSceneCollisionManager* m_collisionManager;
    core::aabbox3d<float> m_box;
};

// For a bitmap font: one mesh buffer per font texture, each with a blended
// textured material of its own, and a draw of buffer n - 1 for the render
// data n. No glyphs are laid out: the text and colour setters keep nothing
// that is drawn, the node never registers and its buffers stay empty.
class CBillboardTextSceneNode : public ITextSceneNode, public IBillboard
{
public:
    CBillboardTextSceneNode(video::CMaterialRendererManager* renderers, std::int32_t id, gui::IGUIFont* font,
                            const wchar_t* text, const core::vector3df& position,
                            const core::dimension2d<float>& size, video::SColor topColor,
                            video::SColor bottomColor);
    ~CBillboardTextSceneNode() override;

    void setText(const wchar_t* text) override {}
    void setTextColor(video::SColor color) override { m_textColor = color; }

    // A width or height of exactly 0 becomes 1.
    void setSize(const core::dimension2d<float>& size) override;
    const core::dimension2d<float>& getSize() const override { return m_size; }
    void setColor(video::SColor color) override {}
    void setColor(video::SColor top, video::SColor bottom) override {}
    void getColor(video::SColor& top, video::SColor& bottom) const override;

    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    std::uint32_t getMaterialCount() const override;
    bool onRegisterSceneNode() override { return true; }
    void render(void* renderData) override;
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_TEXT; }

private:
    video::SColor m_textColor;
    gui::IGUIFont* m_font = nullptr;
    core::dimension2d<float> m_size;
    core::aabbox3d<float> m_box;
    video::SColor m_topColor;
    video::SColor m_bottomColor;
    boost::intrusive_ptr<CMesh> m_mesh;
};

} // namespace travik::scene
