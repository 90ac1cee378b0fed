// The level objects of the track being raced: one kind object per kind code
// (0 to 23), filled from the level-object file, with the load rules that
// decide which kinds take part in the race, the per-frame update and cull
// passes in a fixed order, the track's settings (the Level record), and six
// extra scenes that the race pages use for their camera flights and the
// winner's car animation.
#pragma once

#include "game/base/Singleton.h"
#include "game/level/BaseSceneObject.h"

#include <array>
#include <memory>
#include <vector>

namespace travik::io
{
class IReadFile;
}

// Kind 0: the track's settings, in its first record: 1 the sky texture, 2 the
// ambient sound, 4 driving on the opposite side. No mesh, clip or radius.
class Level : public BaseSceneObject
{
};

enum eExtraBdae
{
    EXTRA_BDAE_RELATIVE_CAM = 0,
    EXTRA_BDAE_RACE_START = 1,
    EXTRA_BDAE_COUNTDOWN = 2,
    EXTRA_BDAE_OUTRO = 3,
    EXTRA_BDAE_OUTRO_NO_WIN = 4,
    EXTRA_BDAE_ANIMS = 5,
    EXTRA_BDAE_COUNT = 6
};

struct SExtraBdae
{
    bool animatedUV;
    const char* file;
    const char* cameraNode;
    const char* cameraAnim;
    const char* cameraUpNode;
    const char* carNode;
    const char* carAnim;
    const char* carUpNode;
};

extern const SExtraBdae aEXTRA_BDAE[EXTRA_BDAE_COUNT];

class SceneObjectManager : public Singleton<SceneObjectManager>
{
public:
    static constexpr int KIND_COUNT = 24;

    // The 24 kind objects, without records.
    SceneObjectManager();
    ~SceneObjectManager() override;
    SceneObjectManager(const SceneObjectManager&) = delete;
    SceneObjectManager& operator=(const SceneObjectManager&) = delete;

    // The race the passes run against (null: the neutral one); every kind
    // answers to it.
    void SetRace(SceneObjectRace* race);
    SceneObjectRace& GetRace() const { return *m_race; }
    // Replaces the kind object of a code (kinds whose classes live above the
    // level objects, such as the navigation-line kinds 15 and 16). Before
    // LoadLevel only.
    void SetKind(int code, std::unique_ptr<BaseSceneObject> kind);

    // Reads the file's records into their kinds (a second Level record,
    // kind codes above 23 and cash bonuses in an online game are dropped),
    // creates every kind with its load rule, then builds the extra scenes.
    // False when the file was damaged (what was read is kept).
    bool LoadLevel(travik::io::IReadFile* file);
    // The same for records already read.
    void LoadLevel(std::vector<std::unique_ptr<TrackObject>> records);

    // Car by car, kind by kind: player-car kinds against car 0 only, every-
    // car kinds against each car (elapsed for car 0, 0 for the others); then
    // the cull pass.
    void SceneObjects_Update(int elapsed);
    void SceneObjects_UpdateCull(int elapsed = 0);
    void SceneObjects_UpdateSceneObjectsReplay(int time, std::vector<AnimatedObjectState>& list);
    void SceneObjects_Reset();
    void SceneObjects_Release();

    // The kind object of a code 0..23; null outside.
    BaseSceneObject* GetObj(int code) const;
    // Throws std::out_of_range for a code or index outside the records.
    const TrackObject* GetSceneObject(int code, int index) const;
    const char* GetSkyTexture() const;
    const char* GetAmbiantSound() const;
    bool IsOppositeSideDriving() const;

    // The kind's load rule, update column, cull condition and replay mark,
    // as they stand for the race now.
    bool IsKindActive(int code) const;
    // 0 none, 1 the player's car, 2 every car.
    static int GetKindUpdate(int code);
    bool IsKindCulled(int code) const;
    static bool IsKindReplayed(int code);

    void ExtraBDAELoad();
    void ExtraBDAEUnLoad();
    travik::scene::ISceneNode* ExtraBDAEGetNode(int e) const;
    CustomAnimator* ExtraBDAEGetAnimator(int e) const;
    void ExtraBDAEActivate(int e, const travik::core::vector3df& position, const travik::core::quaternion& rotation);
    void ExtraBDAEDeactivate(int e);
    void ExtraBDAELaunchAnim(int e, const char* name, bool loop);
    void ExtraBDAELaunchCarAnim(int e);
    // The game camera plays scene e's camera node with the clip; keepMode
    // keeps the camera's current type.
    void ExtraBDAEChangeCam(int e, const char* clip, bool loop, bool keepMode);
    // Hands scene e's camera node, clip and up node (empty texts where the
    // row has none) and animator to the scripts' cut-scene camera.
    void ExtraBDAELaunchCutSceneCam(int e);
    // Puts the car's root node on scene e's car node, turned so that its up
    // axis points to the scene's up node, then by the car node's own turn
    // and the given one.
    void ExtraBDAEUpdateCar(int e, SceneObjectCar* car, const travik::core::quaternion& rotation);

private:
    std::array<std::unique_ptr<BaseSceneObject>, KIND_COUNT> m_kinds;
    std::array<boost::intrusive_ptr<travik::scene::ISceneNode>, EXTRA_BDAE_COUNT> m_extraNodes;
    std::array<std::unique_ptr<CustomAnimator>, EXTRA_BDAE_COUNT> m_extraAnimators;
    SceneObjectRace* m_race = &SceneObjectRace::Neutral();
};

// The Hamilton product a ⊗ b of quaternions (x, y, z, w).
travik::core::quaternion SceneObjQuatMultiply(const travik::core::quaternion& a, const travik::core::quaternion& b);
// The shortest turn of (0, 1, 0) onto the unit direction d.
travik::core::quaternion SceneObjQuatFromUp(const travik::core::vector3df& d);
