// The trails of the game's scene: skid marks (list 0) and nitro streaks
// (list 1), owned here, updated after the scene's nodes moved and drawn by
// type at their places in the frame.
#pragma once

#include "game/fx/Trail.h"

#include <vector>

class TrailManager
{
public:
    explicit TrailManager(travik::scene::ISceneManager* sceneManager = nullptr) : m_sceneManager(sceneManager) {}
    ~TrailManager();
    TrailManager(const TrailManager&) = delete;
    TrailManager& operator=(const TrailManager&) = delete;

    // A new trail appended to the list of its type; null for a type outside
    // the two.
    Trail* AddTrail(int length, const boost::intrusive_ptr<travik::video::ITexture>& texture, unsigned width,
                    unsigned minimumStep, TRAIL_TYPE type, bool additive);
    // A trail in neither list changes nothing.
    void RemoveTrail(Trail* trail);
    // The skid-mark trails take the texture; the nitro streaks keep theirs.
    void SwapTrailtexture(const boost::intrusive_ptr<travik::video::ITexture>& texture);
    void Update();
    void Render(TRAIL_TYPE type);

    const std::vector<Trail*>& GetTrails(TRAIL_TYPE type) const { return m_trails[type == TRAIL_NITRO ? 1 : 0]; }

private:
    travik::scene::ISceneManager* m_sceneManager;
    std::vector<Trail*> m_trails[TRAIL_TYPE_COUNT];
};
