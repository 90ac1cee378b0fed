// The branch under which every race car's root node hangs. It draws
// nothing; it lets the game scene manager choose when the cars take part in
// a frame's registration: with the rest of the scene, or only in the cars
// pass after a mid-scene post effect.
#pragma once

#include "engine/scene/ISceneNode.h"

class CarsSceneNode : public travik::scene::ISceneNode
{
public:
    CarsSceneNode();

    bool onRegisterSceneNode() override;
    void render(void*) override {}
    const travik::core::aabbox3d<float>& getBoundingBox() const override { return m_boundingBox; }
    travik::scene::E_SCENE_NODE_TYPE getType() const override;

private:
    travik::core::aabbox3d<float> m_boundingBox{-1, -1, -1, 1, 1, 1};
};
