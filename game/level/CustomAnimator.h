// The game's handle on the animation of a scene built from a ".bdae" file:
// picks a clip of the database's animator by name, loops it, jumps inside
// it and tells whether it has ended, all through the animator's timeline.
#pragma once

#include "engine/collada/animation/IColladaSceneNodeAnimator.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>

namespace travik::io
{
class IReadFile;
}
namespace travik::scene
{
class ISceneNode;
}
namespace travik::collada
{
class CTimelineController;
}

class CustomAnimator
{
public:
    // Wraps a database animator, holding one reference to it.
    explicit CustomAnimator(travik::collada::ISceneNodeAnimator* animator);
    ~CustomAnimator();
    CustomAnimator(const CustomAnimator&) = delete;
    CustomAnimator& operator=(const CustomAnimator&) = delete;

    // Builds the animator of the file's animations with the engine's own
    // asset factory and adds it to the node; null when the file has nothing
    // to play (or no node or file is given). The node holds its own
    // reference; the handle returned holds another.
    static std::unique_ptr<CustomAnimator> createAnimator(travik::scene::ISceneNode* node, const char* fileName);
    static std::unique_ptr<CustomAnimator> createAnimator(travik::scene::ISceneNode* node,
                                                          travik::io::IReadFile* file);

    void removeAnimator(travik::scene::ISceneNode* node);

    // Null name: nothing changes, true. Empty name: only the looping, true.
    // A clip the timeline lacks: nothing changes, false. Otherwise the clip
    // becomes current, the time goes to its start and the looping is set.
    // The flag does not change the outcome.
    bool setAnimation(const char* name, bool loop, bool flag);
    bool hasAnimation(const char* name) const;
    // Whether the time stands exactly on the current clip's end.
    bool isAnimEnded() const;
    int getTimeLeft() const;
    // Jumps to time, at most the length of the current range; answers
    // whether the time was past that length.
    bool jumpTo(int time);

    travik::collada::ISceneNodeAnimator* getAnimator() const { return m_animator.get(); }
    travik::collada::CTimelineController* getTimeline() const;

private:
    boost::intrusive_ptr<travik::collada::ISceneNodeAnimator> m_animator;
};
