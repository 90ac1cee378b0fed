// The garage's visibility test of one frame: nine cars on their slots, the
// camera at the eye, level rays to every slot's corners against the wall
// mesh's octree (slots 7 to 9 hidden, so all their rays are cast).
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/front/StateStack.h"
#include "game/testing/FixtureWriter.h"
#include "game/testing/PackWriter.h"
#include "game/ui/GarageManager.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// Times the garage's visibility update alone, on a scene and car packs generated into a temporary
// folder. The two Python texts here are run by the writers to make those files; then the
// application starts headless, nine owned cars go into the garage and its menu is entered through
// the state stack. The camera does not move during the timed loop, so each iteration repeats one
// test. Teardown runs from the garage to the application, then the GL context, then the folder.
const char* const kBenchGaragePacks = R"(
for i, name in enumerate(p.CAR_FILES):
    words = {0: 100 + i, 5: 1000, 14: 3 if i < 9 else 1}
    put(name, p.car_pack(p.car_info(words), attributes=p.car_attribute_words(A), torque=T))
)";

// The wall: a grid of 40 x 40 squares (3,200 triangles) in the plane
// z = 1500 from x = 600 to 6600; the slots in a row at z = 3000.
const char* const kBenchGarageScene = R"(
import struct
import bdaegen as d
N = 40
verts = []
for j in range(N + 1):
    for i in range(N + 1):
        verts.append(struct.pack('<3f', -1.0 + 2.0 * i / N, -1.0 + 2.0 * j / N, 0.0))
idx = []
for j in range(N):
    for i in range(N):
        a = j * (N + 1) + i
        idx += [a, a + 1, a + N + 2, a, a + N + 2, a + N + 1]
grid = d.interleaved_mesh(len(verts), 12, [(0, d.FLOAT, 3, None)], b''.join(verts), [d.mesh_buffer(idx)],
                          box=(-1.0, -1.0, 0.0, 1.0, 1.0, 0.0))
db = d.Database()
db.materials = [d.material('mat', 0)]
db.geometries = [d.geometry('grid', grid)]
nodes = [d.node('eyelevel_node', position=(0.0, 80.0, 0.0))]
for k in range(1, 10):
    nodes.append(d.node('car%d_node' % k, position=((k - 5) * 1200.0, 0.0, 3000.0)))
nodes.append(d.node('collisionwalls_node', position=(3600.0, 0.0, 1500.0), scale=(3000.0, 3000.0, 1.0),
                    instances=[(3, d.instance('#grid', materials=[d.binding(0)]))]))
db.visual_scenes = [d.visual_scene('main', nodes)]
db.scene = [(6, d.instance('#main'))]
open('NewGarage.bdae', 'wb').write(db.write())
car = d.Database()
car.materials = [d.material('mat', 0)]
car.geometries = [d.geometry('grid', grid)]
car.visual_scenes = [d.visual_scene('main', [d.node('Car', instances=[(3, d.instance('#grid', materials=[d.binding(0)]))])])]
car.scene = [(6, d.instance('#main'))]
for i in range(9):
    open('Car%02d_NoMorph.bdae' % i, 'wb').write(car.write())
)";

void BM_GarageVisibility(benchmark::State& state)
{
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/nitrolane-bench-garage-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "app/native/data");
    std::filesystem::create_directories(root / "data");
    // Both paths end in a slash and are set before the writers run and the application is created,
    // which is handed the first of them.
    m_gAppPath = (root / "app/native/data/").string();
    m_gSavPath = (root / "data/").string();
    nl::platform::setBackend(nl::platform::Backend::Headless);
    travik::test::keepGraphicsDriversLoaded();
    {
        // The context lives in this inner block, so it outlasts the application, which is
        // destroyed on the block's last line, and is gone before the folder is deleted.
        travik::test::COffscreenGL gl(1024, 600);
        if (!gl.valid() || !game_test::runPackWriter(kBenchGaragePacks, "w.py") ||
            !game_test::runFixtureWriter(kBenchGarageScene))
        {
            state.SkipWithError("no data");
            return;
        }
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        Game* game = Game::s_pInstance;
        GarageManager* garage = GarageManager::GetInstance();
        // No unlock list: the owned cars in catalogue order.
        for (int i = 0; i < 9; ++i)
            garage->m_ownedCars.push_back(i);
        // Set before the menu is entered, so that the request for the 3D setup is already standing
        // when the state change runs.
        garage->m_needs3DSetup = true;
        game->SetCurrentMenu(GarageManager::MENU_GARAGE, true);
        // No frame loop runs here, so the state change is carried out by hand before the camera
        // and the slots are used.
        game->GetStateStack()->DoStateChange();
        Camera* camera = game->GetCamera();
        if (!camera->m_pCamNode)
            camera->m_pCamNode = camera->Camera_CreateCam();
        // This is the position of eyelevel_node in the generated scene. From here the line to a
        // slot's centre crosses the wall's plane at half the slot's x, as 1500 is half of 3000:
        // slot 7 at x = 2400 crosses at 1200, inside the wall, while slot 5 at x = 0 crosses at 0,
        // left of its edge at 600.
        camera->m_pCamNode->setPosition({0, 80, 0});
        // One untimed update comes first, so the count below reads flags that this camera position
        // produced.
        garage->UpdateVisibility();
        int shown = 0;
        // A slot may have no car, or a car without a root node; both count as not shown.
        for (const GarageManager::Slot& slot : garage->m_slots)
            shown += slot.car && slot.car->m_rootNode &&
                             (slot.car->m_rootNode->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0
                         ? 1
                         : 0;
        for (auto _ : state)
        {
            garage->UpdateVisibility();
            benchmark::DoNotOptimize(garage->m_rays.data());
        }
        // Reported so that a reader can check that the scene hid the expected slots; a wrong count
        // means the timing measured another case.
        state.counters["shown"] = shown;
        garage->ClearGarage();
        GarageManager::ManageInstance(true);
        Application::DestroyInstance();
    }
    // With an error code the removal does not throw, so a leftover file cannot fail the benchmark.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_GarageVisibility)->Unit(benchmark::kMicrosecond);

} // namespace
