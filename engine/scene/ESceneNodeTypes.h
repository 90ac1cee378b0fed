#pragma once

#include <cstdint>

namespace travik::scene
{

// Four characters packed into 32 bits, the first one in the lowest byte, so
// that the code reads as text in a memory dump.
constexpr std::uint32_t makeSceneNodeType(char c0, char c1, char c2, char c3)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(c0)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c1)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c2)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c3)) << 24;
}

// The type codes of the engine's node classes. Applications may define codes
// of their own; every code is treated alike by the look-ups.
enum E_SCENE_NODE_TYPE : std::uint32_t
{
    ESNT_SCENE_MANAGER = makeSceneNodeType('s', 'm', 'g', 'r'),
    ESNT_EMPTY = makeSceneNodeType('e', 'm', 't', 'y'),
    ESNT_MESH = makeSceneNodeType('m', 'e', 's', 'h'),
    ESNT_LIGHT = makeSceneNodeType('l', 'g', 'h', 't'),
    ESNT_CAMERA = makeSceneNodeType('c', 'a', 'm', '_'),
    ESNT_SKY_BOX = makeSceneNodeType('s', 'k', 'y', '_'),
    ESNT_BATCH = makeSceneNodeType('b', 'a', 's', 'n'),
    ESNT_BATCH_GRID = makeSceneNodeType('b', 'g', 's', 'n'),
    ESNT_DAE_ROOT = makeSceneNodeType('d', 'a', 'e', 'r'),
    ESNT_DAE_NODE = makeSceneNodeType('d', 'a', 'e', 'n'),
    ESNT_DAE_MESH = makeSceneNodeType('d', 'a', 'e', 'm'),
    ESNT_DAE_SKINNED_MESH = makeSceneNodeType('d', 'a', 'e', 's'),
    ESNT_DAE_MODULAR_SKINNED_MESH = makeSceneNodeType('d', 'a', 'e', 'M'),
    ESNT_DAE_CAMERA = makeSceneNodeType('d', 'a', 'e', 'c'),
    ESNT_DAE_PARTICLE_SYSTEM = makeSceneNodeType('d', 'a', 'e', 'p'),
    ESNT_DAE_NEW_PARTICLE_SYSTEM = makeSceneNodeType('d', 'a', 'e', 'g'),
    ESNT_DAE_PARTICLE_FORCE = makeSceneNodeType('d', 'a', 'e', 'f'),
    ESNT_CORONAS = makeSceneNodeType('c', 'r', 'n', 's'),
    ESNT_BILLBOARD = makeSceneNodeType('b', 'i', 'l', 'l'),
    ESNT_SHADOW_VOLUME = makeSceneNodeType('s', 'h', 'd', 'w'),
    ESNT_DUMMY_TRANSFORMATION = makeSceneNodeType('d', 'm', 'm', 'y'),
    ESNT_TERRAIN = makeSceneNodeType('t', 'e', 'r', 'r'),
    ESNT_TEXT = makeSceneNodeType('t', 'e', 'x', 't'),
    ESNT_ANIMATED_MESH = makeSceneNodeType('a', 'm', 's', 'h'),
    ESNT_PARTICLE_SYSTEM = makeSceneNodeType('p', 't', 'c', 'l'),
    ESNT_CUBE = makeSceneNodeType('c', 'u', 'b', 'e'),
    ESNT_SPHERE = makeSceneNodeType('s', 'p', 'h', 'r'),
    ESNT_CAMERA_MAYA = makeSceneNodeType('c', 'a', 'm', 'M'),
    ESNT_CAMERA_FPS = makeSceneNodeType('c', 'a', 'm', 'F'),
    // Reported by node classes that name no type of their own.
    ESNT_UNKNOWN = makeSceneNodeType('u', 'n', 'k', 'n'),
    // Matches every node in the look-ups by type.
    ESNT_ANY = makeSceneNodeType('a', 'n', 'y', '_')
};

// How the scene manager tests a node against the view before drawing it. The
// attribute form names the values 0 to 4 through AutomaticCullingNames; a list
// without the name reads as -1, which is never culled.
enum E_CULLING_TYPE : std::int32_t
{
    EAC_OFF = 0,
    EAC_BOX = 1,
    EAC_FRUSTUM_BOX = 2,
    EAC_FRUSTUM_SPHERE = 3,
    EAC_FRUSTUM_BOX_3 = 4,
    // The box test, then the left, right and far planes only.
    EAC_FRUSTUM_BOX_3_PLANES = 8
};

// Indexed by E_CULLING_TYPE values 0 to 4, ended by a null entry.
inline constexpr const char* const AutomaticCullingNames[] = {
    "false", "box", "frustum_box", "frustum_sphere", "frustum_box_3", nullptr};

// The kinds of scene-node animators; 10 (not 9) names no listed kind.
enum E_SCENE_NODE_ANIMATOR_TYPE : std::int32_t
{
    ESNAT_FLY_CIRCLE = 0,
    ESNAT_FLY_STRAIGHT = 1,
    ESNAT_FOLLOW_SPLINE = 2,
    ESNAT_ROTATION = 3,
    ESNAT_TEXTURE = 4,
    ESNAT_DELETION = 5,
    ESNAT_COLLISION_RESPONSE = 6,
    ESNAT_CAMERA_FPS = 7,
    ESNAT_CAMERA_MAYA = 8,
    ESNAT_UNKNOWN = 10
};

} // namespace travik::scene
