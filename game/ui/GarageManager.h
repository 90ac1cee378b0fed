// The 3D garage: the player's bought cars stand on nine numbered slots of
// "NewGarage.bdae". The manager places the cars (from the profile's garage
// records, the free ones in a fixed order), builds a pick cube and four
// corner markers per slot, hides every frame the cars the camera cannot see
// past the walls (level rays to the corners against the wall mesh's octree),
// picks slots by touch, steps the car of the shown slot through the owned
// cars and sends the shown car's data to the garage movie.
#pragma once

#include "engine/core/math/line3d.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"
#include "game/base/Singleton.h"
#include "game/base/TouchScreen.h"

#include <vector>

class RaceCar;

namespace travik::scene
{
class ISceneNode;
}

class GarageManager : public Singleton<GarageManager>
{
public:
    static constexpr int SLOTS = 9;
    // The menus of the garage walk and of the close look at one slot.
    static constexpr int MENU_GARAGE = 19;
    static constexpr int MENU_CAR_VIEW = 20;
    static constexpr int MENU_MAIN = 3;
    // The order in which free slots are filled.
    static constexpr int NodeOrder[SLOTS] = {1, 2, 3, 5, 4, 6, 7, 8, 9};

    struct Slot
    {
        RaceCar* car = nullptr;
        travik::scene::ISceneNode* cube = nullptr;
    };

    GarageManager() = default;
    ~GarageManager() override;

    // Starts a visit: the bought cars in the unlock list's order are
    // appended to the owned list.
    void InitGarage();
    // The 3D setup of a visit (places the cars, builds the pick nodes,
    // saves the profile); runs only once per InitGarage.
    void Setup3D();
    bool Needs3DSetup() const { return m_needs3DSetup; }
    // Builds the car of that catalogue id onto the slot and writes the
    // slot's record (not saved).
    void AddCarToGarage(int carId, int slot, bool unused = false);
    // The first slot 1-9 whose record holds the car id, the excluded slot
    // left out (-1 excludes nothing); 0 when none.
    int GetCarSlot(int carId, int excludedSlot) const;
    void ReplaceCar(bool forward);
    // Empties the slot that still held the car now shown in the current slot.
    void ClearSlot();
    // Ends a visit: saves, removes the cubes and cars, frees the owned list.
    void ClearGarage();

    void GetRays(int slot, std::vector<travik::core::line3d<float>>& out);
    bool RayHitsMesh(travik::core::line3d<float> ray) const;
    bool IsSlotInView(int slot, travik::scene::ISceneNode* walls, bool allowNear);
    void UpdateVisibility();

    void GarageUpdate(int dt);
    void GarageTouch(eTouchEvents kind, int x, int y, int touchId);
    void ClickedCar(int slot, RaceCar* car, bool unused = false);
    void ClickedEmptySlot(int slot, travik::scene::ISceneNode*& unused);

    static std::vector<int>& GetOwnedCars();
    static void SetLastSelectedCar(RaceCar* car);
    static RaceCar* GetLastSelectedCar();

    std::vector<travik::core::line3d<float>> m_rays;
    travik::scene::ISceneNode* m_walls = nullptr;
    // Index k - 1 for slot k.
    Slot m_slots[SLOTS];
    std::vector<int> m_ownedCars;
    RaceCar* m_lastSelectedCar = nullptr;
    int m_currentSlot = 0;
    bool m_needs3DSetup = false;
    travik::core::vector3d<float> m_cameraPosition{0.0f, 0.0f, 0.0f};
    travik::core::quaternion m_cameraRotation{0.0f, 0.0f, 0.0f, 1.0f};
    int m_duplicateSlot = 0;
    int m_carViewTime = 0;

private:
    Slot* slot(int k) { return k >= 1 && k <= SLOTS ? &m_slots[k - 1] : nullptr; }
    void destroyCar(int k);
};

// The slot marker "car<k>_node" and pick cube "cube<k>_node", by name from
// the scene root; null when absent.
travik::scene::ISceneNode* GetMarkerNode(int k);
travik::scene::ISceneNode* GetCubeNode(int k);
// The level segment from the camera (its target node when it has one) to
// the slot's marker.
travik::core::line3d<float> GetRayToSlot(int k);
// The car's name, price, state and stars (22 arguments of "set_car_stats")
// and the player's money ("setCareerStuff") to the garage movie.
void SendDataToFlash(int catalogueIndex);
