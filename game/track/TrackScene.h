// The 3D scene of one race on one track. The race state creates it and calls
// its loading stages one per frame (textures one per call, then the level
// geometry, the collision world with the navigation lines, the nitro line,
// the batched geometry with sky, sun, light and fog, the road effects, the
// level objects, the finishing touches, the cars and the rank badges); its
// destructor takes the whole race world down again.
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"
#include "engine/video/textures/ITexture.h"
#include "game/camera/BaseScene.h"
#include "game/track/MaterialEffects.h"
#include "game/track/SceneMaterialColors.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace travik::io
{
class IReadFile;
}
namespace travik::scene
{
class CSceneManager;
class ISceneNode;
} // namespace travik::scene
namespace travik::video
{
class IVideoDriver;
}
namespace travik::collada
{
class CColladaFactory;
}

class RoadBatchGridSceneNode;
class LowResBatchGridSceneNode;
class CustomBatchGridSceneNode;
class LensFlareSceneNode;
class CarsSceneNode;
class RaceCar;
class Trail;
class TrackLevelObjectRace;
class TriggerSoundPort;
class TrackEngineSounds;
class PlayerCarSounds;
class CarSoundPort;
class TrackFlashEffects;

// The road textures whose materials get the specular road techniques, upper
// case; filled before main.
extern std::map<std::string, bool> SPECULAR_TEXTURES;
int makeSpecularTexUpper();
void c_to_upper(char& c);
std::string& s_to_upper(std::string& text);
std::vector<std::string>& s_split(std::vector<std::string>& out, const std::string& text, char separator);

class TrackScene : public BaseScene
{
public:
    // One attempt of a texture: the file read and the registry name.
    using TextureAttempt = std::pair<std::string, std::string>;

    // How a top-level node of the track root is sorted.
    enum eGeometryGroup
    {
        GROUP_ROAD,
        GROUP_DISCARD,
        GROUP_SUN,
        GROUP_LOW,
        GROUP_OTHER
    };

    static constexpr float DEFAULT_SUN_X = 80000.0f;
    static constexpr float DEFAULT_SUN_Y = 5000.0f;
    static constexpr float DEFAULT_SUN_Z = 80000.0f;
    static constexpr float FOG_START = 5000.0f;
    static constexpr float FOG_DENSITY = 0.4f;
    static constexpr int RANK_TEXTURE_COUNT = 6;

    explicit TrackScene(int trackIndex);
    ~TrackScene() override;

    // Every opponent of the races started from now on drives the player's
    // car model (the main menu's space-key race sets it).
    static bool m_ForceOneCarModel;

    // The loading stages, in the race state's order.
    bool LoadTextures();
    void LoadLevelGeometry();
    void LoadLevelCollision();
    void LoadNitroLine();
    void CreateLevelGeometry();
    void LoadRoadEffects();
    void LoadLevelObjects();
    void LoadFinalize();
    void InitLoadCars(int count);
    bool LoadCars();
    void InitTrackSound();
    void LoadRankTextures();

    // Whether the track's world stands once its collision is loaded (the
    // race state's stage 3): its geometry, its collision and its guide
    // lines were read. A track whose files are missing has none of them.
    bool HasTrackWorld() const;

    // One step of the race state's staged load (1 to 11; step 0 creates
    // the scene): true when the race state moves on to the next step.
    bool RunLoadingStep(int step, int carCount);
    static constexpr int LOADING_STEP_COUNT = 12;

    // Takes a car out of the race and deletes it; nothing for null. The car
    // leaves the race list even when fromRace is false, so that no list
    // keeps a deleted car.
    virtual void RemoveCar(RaceCar* car, bool fromRace);

    void GetTexturesFilename();
    // The textures that "dependancies.txt" in a track's database archive
    // lists (its lines that name a ".tga"); none when the archive or the
    // list cannot be read.
    static std::vector<std::string> ReadTextureList(travik::io::IReadFile* archive);
    void LoadTexture(int index);
    // Reads one line of at most length - 1 characters, without its line
    // feed and carriage returns; the text ends with a zero.
    static void ReadLine(travik::io::IReadFile* file, char* buffer, int length);

    // The names tried for a listed texture, in order. Names that leave the
    // data folder (absolute, or with a ".." part) give no attempt.
    static std::vector<TextureAttempt> TextureAttempts(const std::string& listed, bool lowRes,
                                                       bool checkMipmap);
    // Whether a name from the track's data stays inside the data folder.
    static bool IsDataName(const std::string& name);
    static eGeometryGroup GroupOfNode(const char* name);
    // The sun: the default without a sun node, a fixed place on track 1,
    // else the node's position.
    static travik::core::vector3df SunPosition(bool hasSunNode, int trackIndex,
                                               const travik::core::vector3df& nodePosition);
    // The rotation that turns the light direction onto +Z.
    static travik::core::quaternion LightRotation(const travik::core::vector3df& direction);
    // Bytes red, green, blue, 255 of a 0xRRGGBB word.
    static void ColorFromWord(std::int32_t word, std::uint8_t (&out)[4]);

    // The part of a file name before its last '.', whole without one.
    static std::string CutExtension(const std::string& name);
    // The base name of the track's asset databases, from entry 1 of its
    // pack; empty when the pack cannot be opened.
    std::string GetBaseName() const;

    // Sounds of the race cars ------------------------------------------------
    // The base scene's audio update, then the cars' engine sounds and the
    // player car's clutch, voice lines and nitro sounds.
    void SceneUpdateAudio(int dt) override;
    void UpdateCarSounds(int dt);
    // The player car's impacts, scrapes and surfaces; the race frame's
    // post-update calls it after the cars' graphic update.
    void UpdateImpactSounds(int dt);
    // Whether the player car's engine sound bounced off the rev limit in
    // this frame (its suspension reads it while driving).
    bool GetLimiterBounce() const;
    // The race kind of the current menu (1 pre-race or lost, 2 driving, 3
    // won, 4 crash); the race's scene answers from its menu table, a scene
    // without a race answers driving.
    virtual int GetCurrentRaceKind() const;
    // Whether InitTrackSound built the cars' engine sounds.
    bool HasTrackSound() const { return m_engineSounds != nullptr; }
    const TrackEngineSounds* GetEngineSounds() const { return m_engineSounds.get(); }

    // Track effects of the race frame ---------------------------------------
    // The first steps of the race frame: the reflecting road follows the
    // lens flare's state, the lens flare hides behind the low-detail mesh,
    // the colour flash moves on by dt.
    void UpdateTrackEffects(int dt);
    // The weather moves on with the player car's speed (0 without a car).
    void UpdateWeather(int dt);
    // Shows or hides the nitro line; nothing on a track without one.
    void ActivateNitroLine(bool show);
    void SetFerovinModeActivated(bool on, bool count);
    void SetTakeDownEffect(bool on);
    void SetCrashEffect(bool on);
    // The track light's colours for a car effect's light colour, and for the
    // player car in or out of shadow; the later call wins.
    void SetLightColor(travik::video::SColor color, float scale);
    void SetCarInShadow(bool inShadow, float lightScale, float specularScale);
    // Ferovin mode off and its activations counted from 0 (the race's reset).
    void ResetTrackEffects();
    bool IsFerovinActive() const;
    int GetFerovinActivations() const;

    RaceCar* GetCar(int index) const override;
    RaceCar* GetPlayerCar() const { return GetCar(0); }
    int GetCarCount() const override { return static_cast<int>(m_cars.size()); }
    travik::core::vector3df GetSunPosition() const override { return m_sunPosition; }

    // The scene's members of the base scene.
    travik::scene::ISceneNode* m_trackRoot = nullptr;
    travik::scene::ISceneNode* m_extraScene = nullptr;
    travik::scene::ISceneNode* m_nitroLineNode = nullptr;
    CustomBatchGridSceneNode* m_otherBatchNode = nullptr;
    // Held: a later load strips every light of the graph, this one too.
    boost::intrusive_ptr<travik::scene::ISceneNode> m_lightNode;

    CarsSceneNode* m_carsNode = nullptr;
    RoadBatchGridSceneNode* m_roadBatchNode = nullptr;
    LowResBatchGridSceneNode* m_lowResBatchNode = nullptr;
    travik::scene::ISceneNode* m_skyNode = nullptr;
    travik::core::vector3df m_sunPosition{0.0f, 0.0f, 0.0f};
    LensFlareSceneNode* m_lensFlareNode = nullptr;
    boost::intrusive_ptr<travik::video::ITexture> m_lensFlareTexture;
    std::uint8_t m_carInShadow = 0;
    boost::intrusive_ptr<travik::video::ITexture> m_trailTextures[3];
    boost::intrusive_ptr<travik::video::ITexture> m_rankTextures[RANK_TEXTURE_COUNT];
    std::vector<std::int32_t> m_aiCarCandidates;
    std::int32_t m_carsToLoad = 0;
    std::int32_t m_carsLoaded = 0;
    std::vector<RaceCar*> m_cars;
    std::vector<std::string> m_textureNames;
    std::int32_t m_nextTexture = 0;
    std::uint8_t m_lensFlareDisabled = 0;
    // The weather started by LoadFinalize: 0 none, 1 rain, 2 snow.
    std::int32_t m_weatherType = 0;
    travik::core::vector3df m_lightDirection{0.0f, 0.0f, 0.0f};
    std::uint8_t m_ambientColor[4] = {};
    std::uint8_t m_diffuseColor[4] = {};
    std::uint8_t m_specularColor[4] = {};
    std::uint8_t m_fogColor[4] = {};
    Trail* m_skidMarkTrail = nullptr;
    Trail* m_nitroTrail = nullptr;
    // The track's colour flash on the materials of its geometry and level
    // objects.
    SceneMaterialColors m_materialColors;
    MaterialEffectManager m_materialEffects{&m_materialColors};

    // The factory that builds the track's scene; the engine's by default.
    static travik::collada::CColladaFactory* s_assetFactory;

private:
    void attach(travik::scene::ISceneNode* node) const;
    void setRoadTechniques(travik::scene::ISceneNode* road) const;
    void createLight();
    void setFog() const;
    void removeTexture(boost::intrusive_ptr<travik::video::ITexture>& texture) const;

    void applyLight(const TrackLightColors& colors);
    void initFlash();
    void initMaterialEffects();
    void removeLevelObjects();

    // The level objects' view of the race and the triggers' sounds.
    std::unique_ptr<TrackLevelObjectRace> m_levelRace;
    std::unique_ptr<TriggerSoundPort> m_triggerSounds;
    // The race cars' engine sounds and the player car's other sounds.
    std::unique_ptr<TrackEngineSounds> m_engineSounds;
    std::unique_ptr<CarSoundPort> m_carSoundPort;
    std::unique_ptr<PlayerCarSounds> m_playerSounds;
    std::int32_t m_clutchSoundId = -1;
    std::unique_ptr<TrackFlashEffects> m_flash;

    // The base name of the track's databases, kept to unload them.
    std::string m_baseName;
    // The track's collision file was read (LoadLevelCollision).
    bool m_collisionLoaded = false;
    travik::scene::CSceneManager* m_sceneManager = nullptr;
    travik::video::IVideoDriver* m_driver = nullptr;
};
