// The camera points of a track's preview: level objects of kind 20, played
// by the scripted camera in the order of their ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One camera point. kind: 0 look at the player, 1 race camera on a preset,
// 2 preview animation, 3 extra-scene camera, 4 nothing.
struct sCameraScriptInfo
{
    std::int32_t id = -1;
    std::int32_t kind = 4;
    std::string name;
    std::int32_t camPos = 40;
    std::int32_t duration = -1;
    float blendFraction = 0;
    std::int32_t blendFrom = -1;
};

// The attributes a level object of the kind carries, by their indices 1 to
// 10 in the level file (6 and 9 are not used).
struct sCameraPointAttributes
{
    std::int32_t id = 0;           // 1
    std::string name;              // 2
    bool lookAtPlayer = false;     // 3
    bool raceCamera = false;       // 4
    bool previewAnimation = false; // 5
    std::int32_t duration = 0;     // 7, ms
    std::int32_t blendPercent = 0; // 8, hundredths
    bool blendFrom = false;        // 10
};

class CameraScript
{
public:
    // A camera point has no mesh, value, respawn time, pinning, pickup sound,
    // animation or radius.
    int SceneObjGetAttributeMeshFile() const { return -1; }
    int SceneObjGetAttributeValue() const { return -1; }
    int SceneObjGetAttributeRespawnTime() const { return -1; }
    int SceneObjGetAttributePinnedOnGround() const { return -1; }
    int SceneObjGetAttributeSoundPickup() const { return -1; }
    int SceneObjGetAnimIndex() const { return -1; }
    int SceneObjGetRadius() const { return -1; }

    // Builds one point from a level object's attributes and appends it.
    void SceneObjItemInit(const sCameraPointAttributes& item);
    // Sorts the points by ascending id.
    void SceneObjCreate();
    void SceneObjRelease() { m_points.clear(); }
    // The point, or null past the last one.
    const sCameraScriptInfo* GetCameraScript(unsigned index) const;
    unsigned SceneObjGetCount() const { return static_cast<unsigned>(m_points.size()); }

    std::vector<sCameraScriptInfo> m_points;
};
