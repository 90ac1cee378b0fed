#pragma once

#include "engine/core/memory/SAllocator.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/ISceneNodeFactory.h"

#include <boost/intrusive_ptr.hpp>

#include <string>
#include <vector>

namespace travik::gui
{
class ICursorControl;
}

namespace travik::io
{
class IFileSystem;
}

namespace travik::scene
{

class CSceneManager;
class IMesh;

// The engine's own node kinds by code or exact name. The table also names
// the kinds of the older node set; of those the dummy transformation, text,
// terrain and particle-system nodes are part of this engine (a text node
// made here has no font and never draws), so asking for another gives null, as for the shadow
// volume, which is never made by type. The Maya and FPS kinds are cameras
// with their camera animator.
class CDefaultSceneNodeFactory : public ISceneNodeFactory
{
public:
    struct SSceneNodeTypePair
    {
        SSceneNodeTypePair(E_SCENE_NODE_TYPE type, const char* name) : Type(type), TypeName(name) {}

        E_SCENE_NODE_TYPE Type;
        std::basic_string<char, std::char_traits<char>, core::SAllocator<char>> TypeName;
    };

    CDefaultSceneNodeFactory(CSceneManager* manager, gui::ICursorControl* cursorControl,
                             io::IFileSystem* fileSystem);
    ~CDefaultSceneNodeFactory() override;

    // With a parent the node is the parent's child and the parent holds its
    // only reference; without one the caller holds it.
    ISceneNode* addSceneNode(E_SCENE_NODE_TYPE type, ISceneNode* parent) override;
    ISceneNode* addSceneNode(const char* typeName, ISceneNode* parent) override;
    std::uint32_t getCreatableSceneNodeTypeCount() const override;
    E_SCENE_NODE_TYPE getCreateableSceneNodeType(std::uint32_t index) const override;
    const char* getCreateableSceneNodeTypeName(std::uint32_t index) const override;
    const char* getCreateableSceneNodeTypeName(E_SCENE_NODE_TYPE type) const override;
    // Exact, case-sensitive; ESNT_UNKNOWN for a name not in the table.
    E_SCENE_NODE_TYPE getTypeFromName(const char* name) const;

private:
    ISceneNode* shapeNode(const char* shape, const boost::intrusive_ptr<IMesh>& mesh);
    std::vector<SSceneNodeTypePair> m_types;
    CSceneManager* m_manager;
    gui::ICursorControl* m_cursorControl;
    boost::intrusive_ptr<io::IFileSystem> m_fileSystem;
};

// The names of the animator kinds, by E_SCENE_NODE_ANIMATOR_TYPE, ended by a
// null entry.
extern const char* const SceneNodeAnimatorTypeNames[];

// Animators by kind or exact name, with default settings; the table answers
// every name and kind, and creating a kind not built here gives null.
class CDefaultSceneNodeAnimatorFactory : public ISceneNodeAnimatorFactory
{
public:
    CDefaultSceneNodeAnimatorFactory(CSceneManager* manager, gui::ICursorControl* cursorControl);
    ~CDefaultSceneNodeAnimatorFactory() override;

    ISceneNodeAnimator* createSceneNodeAnimator(E_SCENE_NODE_ANIMATOR_TYPE type, ISceneNode* target) override;
    ISceneNodeAnimator* createSceneNodeAnimator(const char* typeName, ISceneNode* target) override;
    std::uint32_t getCreatableSceneNodeAnimatorTypeCount() const override;
    E_SCENE_NODE_ANIMATOR_TYPE getCreateableSceneNodeAnimatorType(std::uint32_t index) const override;
    const char* getCreateableSceneNodeAnimatorTypeName(std::uint32_t index) const override;
    const char* getCreateableSceneNodeAnimatorTypeName(E_SCENE_NODE_ANIMATOR_TYPE type) const override;
    // ESNAT_UNKNOWN for a name not in the table.
    E_SCENE_NODE_ANIMATOR_TYPE getTypeFromName(const char* name) const;

private:
    CSceneManager* m_manager;
    gui::ICursorControl* m_cursorControl;
};

} // namespace travik::scene
