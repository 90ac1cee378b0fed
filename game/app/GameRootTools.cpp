// The Game's small tools: the cars of the race, the time, menu scenes, the
// file system's folder and the entry points of input into the state stack.
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "game/app/Application.h"
#include "game/catalog/BaseCarManager.h"
#include "game/base/DeviceConfig.h"
#include "game/app/GameRoot.h"
#include "game/base/PrintScreen.h"
#include "game/base/Accelerometer.h"
#include "game/car/CarControl.h"
#include "game/car/RaceCar.h"
#include "game/camera/BaseScene.h"
#include "game/level/SceneHelper.h"
#include "game/front/BaseState.h"
#include "game/app/GamePages.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/fx/CustomSceneManager.h"
#include "game/catalog/TrackManager.h"
#include "game/car/TrafficManager.h"
#include "game/ui/MenuScene.h"

#include <cmath>
#include "game/base/StringManager.h"

#include <cctype>
#include <cstring>

int GameRoot::OnFlashEvent(ZavovoZO::Event& event)
{
    return GetStateStack()->HandleFlashEvent(event);
}

int GameRoot::OnSetGameData(const char* name, flint::FlashFX::Data& data)
{
    return GetStateStack()->HandleSetGameData(name, data);
}

int GameRoot::GetPlayerCount() const
{
    // The car queries answer 0 or null while no scene is loaded, so callers must expect a null
    // car.
    return m_scene ? m_scene->GetCarCount() : 0;
}

int GameRoot::GetActivePlayersCount() const
{
    // Disabled cars still count in GetPlayerCount() but not here: 6 cars with 2 disabled give 4.
    return m_scene ? m_scene->GetCarCount() - m_scene->GetDisabledCarCount() : 0;
}

RaceCar* GameRoot::GetPlayer(int index) const
{
    return m_scene ? m_scene->GetCar(index) : nullptr;
}

int GameRoot::GetTrafficCount()
{
    return GetTrafficMgr()->GetTrafficCount();
}

TrafficCar* GameRoot::GetTrafficCar(int index)
{
    return GetTrafficMgr()->GetTrafficCar(index);
}

bool GameRoot::EndTrackPreview(bool skip)
{
    // The cast is unchecked: entry 6 of the table must hold the track preview page or null, so the
    // table's order may not change without this index.
    auto* preview = static_cast<GP_RaceTrackPreview*>(sMenuData::aGameplayInfoData[6]);
    return preview && preview->EndTrackPreview(skip);
}

bool GameRoot::UseHiResCarMeshType(bool hiRes) const
{
    const BaseState* state = GetCurrentState();
    // Outside a race the hiRes argument is ignored and the menu's level of detail alone decides;
    // in a race both the caller and the gameplay level must agree.
    if (!state || !state->IsStateOfKind("GS_Race"))
        return DeviceConfig::s_MenuCarLOD == 3;
    return hiRes && DeviceConfig::s_GameplayCarLOD == 3;
}

void GameRoot::LoadScene()
{
    // The game's own scene manager, which keeps per-pass render lists to
    // clear here, comes with the track scene.
    FreeScene();
    // The old scene is gone by now, so for a race menu the early return below leaves m_scene null
    // until the race sets its own.
    const char* file = MenuRow(GetCurrentMenu()).sceneFile;
    // Races build their own scene.
    if (std::strcmp(file, TRACK_SCENE) == 0)
        return;
    auto* scene = new MenuScene(file);
    // Stored before the camera is made, so code that asks the game for its scene during
    // SceneCreateCamera() finds the new one.
    m_scene = scene;
    scene->SceneCreateCamera();
}

void GameRoot::FreeScene()
{
    if (!m_scene)
        return;
    delete m_scene;
    // Null is what the car queries test for, and it makes a second FreeScene() do nothing.
    m_scene = nullptr;
}

void GameRoot::FileSystemResetWorkingDirectory()
{
    travik::io::IFileSystem* files = m_device ? m_device->getFileSystem() : nullptr;
    // Needs both the device's file system and the application, which holds the data path; without
    // either the folder stays as it is.
    if (const Application* app = Application::s_pInstance; files && app)
        files->changeWorkingDirectoryTo(app->m_dataPath.c_str());
}

RaceCar* GameRoot::GetPlayerByRank(int rank) const
{
    return m_scene ? m_scene->GetCarByRank(rank) : nullptr;
}

void GameRoot::GetTimeResetClockForProfiling()
{
    if (Application* app = Application::s_pInstance; app && app->m_profiling)
        app->m_profilingStart = travik::os::Timer::getRealTime();
}

void GameRoot::GameRenderDebug()
{
    if (m_debugDrawing)
        HandleMemoryWarning();
    SceneHelper::Draw3DLines(m_device ? m_device->getVideoDriver() : nullptr);
}

void GameRoot::HandleMemoryWarning()
{
    // A negative level means there is no warning to show. Otherwise a triangle in the level's
    // colour is drawn, which also needs the game's own scene manager.
    if (m_memoryWarningLevel < 0)
        return;
    travik::video::IVideoDriver* driver = m_device ? m_device->getVideoDriver() : nullptr;
    auto* scenes = dynamic_cast<CustomSceneManager*>(m_sceneManager);
    if (!driver || !scenes)
        return;
    travik::video::CMaterialRendererManager* renderers = driver->getMaterialRendererManager();
    const std::uint16_t rendererId = renderers->createMaterialRenderer(travik::video::EMT_UNLIT_NON_TEXTURED_NO_DEPTH);
    // 0xFFFF marks a missing renderer, and likewise a missing parameter below. The triangle is
    // still drawn then, with whatever material the driver has set.
    if (rendererId != 0xFFFF)
    {
        const boost::intrusive_ptr<travik::video::CMaterial> material = renderers->getMaterialInstance(rendererId, false);
        const boost::intrusive_ptr<travik::video::CMaterialRenderer>& renderer =
            material ? material->getMaterialRenderer() : boost::intrusive_ptr<travik::video::CMaterialRenderer>();
        const std::uint16_t colorId =
            renderer ? renderer->getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0) : std::uint16_t(0xFFFF);
        const travik::video::SShaderParameterDef* colorDef = colorId != 0xFFFF ? renderer->getParameterDef(colorId) : nullptr;
        // The colour is written in the form the parameter has: four floats directly, as a red of
        // 0.8 alpha, or any other type through the converting setter, as white.
        if (colorDef && colorDef->ValueType == travik::video::ESPVT_FLOAT4)
            material->setParameter(colorId, 0u, travik::core::vector4d<float>(1.0f, 0.0f, 0.0f, 0.8f));
        else if (colorDef)
            material->setParameterCvt(colorId, 0u, travik::video::SColor(255, 255, 255, 255));
        if (material)
            driver->setMaterial(material, material->getTechnique(), nullptr);
    }
    driver->beginScene2D();
    scenes->draw2DTriangle(MemoryWarningColor(m_memoryWarningLevel));
    driver->endScene2D();
}

namespace
{

// The 2D debug read-outs' layout is 480 x 320; lines scale to the screen.
struct DebugLines
{
    travik::video::IVideoDriver* driver = nullptr;
    // Screen pixels per layout unit: a 960 x 640 target gives 2 and 2, so the layout point (10,
    // 20) lands on pixel (20, 40).
    float sx = 1.0f;
    float sy = 1.0f;

    void line(float x0, float y0, float x1, float y1, travik::video::SColor color) const
    {
        driver->draw2DLine({static_cast<std::int32_t>(x0 * sx), static_cast<std::int32_t>(y0 * sy)},
                           {static_cast<std::int32_t>(x1 * sx), static_cast<std::int32_t>(y1 * sy)}, color);
    }
    // A horizontal bar of the value's share of full (clamped to 0..1).
    void bar(float x, float y, float width, float value, float full, travik::video::SColor color) const
    {
        // A full value of 0 or less gives an empty bar instead of a division by zero.
        float share = full > 0.0f ? value / full : 0.0f;
        // Written as "not greater than 0" so that a NaN, which fails every comparison, also ends
        // up as 0.
        share = !(share > 0.0f) ? 0.0f : share > 1.0f ? 1.0f : share;
        // The grey line shows the full width and the coloured one covers its share: 150 of 300 at
        // a width of 200 colours the first 100 units.
        line(x, y, x + width, y, travik::video::SColor(80, 80, 80, 255));
        line(x, y, x + width * share, y, color);
    }
};

// Begins the read-out: the driver in 2D with batching off, for a current
// scene with a player car; false (nothing drawn) otherwise.
bool beginDebugLines(travik::IDevice* device, const Game& game, RaceCar** car, DebugLines* out)
{
    travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    *car = game.GetPlayer(0);
    // *car is already written at this point, so callers must go by the result and not by the
    // pointer. Each true result needs one endDebugLines() to close the 2D scene.
    if (!driver || !*car)
        return false;
    const travik::video::IRenderTarget* target = driver->getCurrentRenderTarget();
    // Without a render target the layout's own size is taken, which makes both scales 1.
    const float width = target ? static_cast<float>(target->getSize().width) : 480.0f;
    const float height = target ? static_cast<float>(target->getSize().height) : 320.0f;
    out->driver = driver;
    out->sx = width / 480.0f;
    out->sy = height / 320.0f;
    driver->setOption(travik::video::EVDO_BATCHING, false);
    driver->beginScene2D();
    return true;
}

void endDebugLines(const DebugLines& lines)
{
    lines.driver->endScene2D();
}


} // namespace

void GameRoot::DrawDebugPhysic()
{
    RaceCar* car = nullptr;
    DebugLines d;
    if (!beginDebugLines(m_device, *this, &car, &d))
        return;
    const travik::video::SColor green(0, 255, 0, 255), yellow(255, 255, 0, 255), red(255, 0, 0, 255);
    // The absolute value lets the bar fill in reverse too; a car without a positive top speed is
    // measured against 300.
    d.bar(10, 10, 200, std::fabs(car->m_speed), car->m_maxSpeed > 0 ? static_cast<float>(car->m_maxSpeed) : 300.0f,
          green);
    d.bar(10, 20, 200, static_cast<float>(car->m_engineRpm), 10000.0f, yellow);
    d.bar(10, 30, 200, car->m_throttle, 100.0f, green);
    d.bar(10, 40, 200, car->m_brake, 100.0f, red);
    // One tick per gear, reverse at the left.
    for (int g = 0; g <= car->m_gear && g < 10; ++g)
        d.line(10.0f + 8.0f * g, 50, 10.0f + 8.0f * g, 58, yellow);
    // Steering: a needle about the centre of the lower left.
    const float angle = car->m_steeringAngle;
    // The angle is in radians from straight up, and y grows downwards, hence the minus: 0 ends the
    // needle at (60, 70), and a positive angle leans it to the right.
    d.line(60, 110, 60 + 40 * std::sin(angle), 110 - 40 * std::cos(angle), green);
    endDebugLines(d);
}

void GameRoot::DrawDebugAccelerometerSteering()
{
    RaceCar* car = nullptr;
    DebugLines d;
    if (!beginDebugLines(m_device, *this, &car, &d))
        return;
    const travik::video::SColor white(255, 255, 255, 255), cyan(0, 255, 255, 255);
    const Accelerometer* sensor = Accelerometer::Peek();
    // With no sensor the forces read 0, and their bars shrink to the middle line.
    const float forces[3] = {sensor ? sensor->x : 0.0f, sensor ? sensor->y : 0.0f, sensor ? sensor->z : 0.0f};
    // Each force (m/s^2, +-20 full scale) as a bar from the middle line.
    d.line(240, 200, 240, 260, white);
    for (int k = 0; k < 3; ++k)
    {
        float f = forces[k] / 20.0f;
        // Clamped to -1..1 so a bar stays within 100 units of the middle: a force of 10 gives 0.5
        // and ends at x = 290, one of -30 is cut to -1 and ends at 140.
        f = f < -1.0f ? -1.0f : f > 1.0f ? 1.0f : f;
        d.line(240, 210.0f + 20.0f * k, 240 + 100 * f, 210.0f + 20.0f * k, cyan);
    }
    // A car may have no control object; the tilt needle and throttle bar are then left out.
    if (car->m_control)
    {
        const float tilt = car->m_control->m_tiltAngle;
        d.line(240, 160, 240 + 60 * std::sin(tilt), 160 - 60 * std::cos(tilt), white);
        d.bar(180, 170, 120, car->m_control->m_tiltThrottle, 1.0f, cyan);
    }
    endDebugLines(d);
}

void GameRoot::DrawDebugCarOrientation()
{
    RaceCar* car = nullptr;
    DebugLines d;
    if (!beginDebugLines(m_device, *this, &car, &d))
        return;
    const travik::video::SColor white(255, 255, 255, 255), orange(255, 160, 0, 255);
    // A dial per angle (yaw, pitch, roll) with marks at 0 and 90 degrees.
    const travik::core::vector3df& r = car->m_rotation;
    // The order y, x, z puts yaw, pitch and roll from top to bottom, with the dials' centres at
    // 60, 150 and 240.
    const float angles[3] = {r.y, r.x, r.z};
    for (int k = 0; k < 3; ++k)
    {
        const float cx = 380.0f, cy = 60.0f + 90.0f * k;
        d.line(cx, cy, cx + 35, cy, white);
        d.line(cx, cy, cx, cy - 35, white);
        // Angle 0 points right along the first mark and a quarter turn, about 1.57 radians, points
        // up along the second, since the sine is subtracted from a y that grows downwards.
        d.line(cx, cy, cx + 35 * std::cos(angles[k]), cy - 35 * std::sin(angles[k]), orange);
        // PrintScreen() is given screen pixels, so the scaling that line() does by itself is done
        // by hand here.
        PrintScreen("0", static_cast<int>((cx + 38) * d.sx), static_cast<int>(cy * d.sy), PRINT_WHITE);
        PrintScreen("90", static_cast<int>(cx * d.sx), static_cast<int>((cy - 48) * d.sy), PRINT_WHITE);
    }
    endDebugLines(d);
}

std::queue<std::string> GameRoot::GetResourceFileList(const char* folder, const char* extension)
{
    std::queue<std::string> packs;
    travik::io::IFileSystem* files = m_device ? m_device->getFileSystem() : nullptr;
    const Application* app = Application::s_pInstance;
    if (!files || !app || !folder || !extension)
        return packs;
    // No separator is put between the data path and the folder, so the data path must end with
    // one.
    const std::string path = app->m_dataPath + folder + "/";
    // This tests that the folder can be entered, and it also stays the working directory after the
    // call. FileSystemResetWorkingDirectory() leads back to the data path.
    if (!files->changeWorkingDirectoryTo(path.c_str()))
        return packs;
    // Each pack lies in a folder named after it: "Car/Car04/Car04.car".
    const auto add = [&packs](const char* kind, const char* folderName, const char* file)
    { packs.push(std::string(kind) + "/" + folderName + "/" + file); };
    const auto stem = [](const char* file)
    {
        const std::string name = file;
        // A name without a dot is kept whole, since rfind() then gives npos and substr() takes
        // everything.
        return name.substr(0, name.rfind('.'));
    };
    if (std::strcmp(extension, ".car") == 0)
    {
        // The names come from the game's fixed tables, not from a search of the folder, so a pack
        // is listed whether or not its file is there.
        for (const char* file : BaseCarManager::CarFileNames)
            add("Car", stem(file).c_str(), file);
    }
    else if (std::strcmp(extension, ".traffic") == 0)
    {
        for (const char* file : BaseCarManager::TrafficCarFileNames)
        {
            // The folders are capitalised: "TrafficCar/Taxi/taxi.traffic".
            std::string name = stem(file);
            // The inner cast is needed because toupper() is undefined for negative values, which a
            // plain char can hold. Only the folder's name changes; the file keeps its lower case.
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            add("TrafficCar", name.c_str(), file);
        }
    }
    else if (std::strcmp(extension, ".track") == 0)
    {
        for (const char* file : TrackManager::TrackFileNames)
            add("Track", stem(file).c_str(), file);
    }
    // An extension other than the three above gives an empty queue, the same answer as a folder
    // that could not be entered.
    return packs;
}
