#pragma once

// The records of an asset database image as they are stored: little-endian
// 32-bit words, references kept as offsets that the resource container
// resolves (res::File::get). Nothing here holds a native pointer, so the
// records may be read straight out of the image; run-time values live in the
// side tables of the loaded file (CResFile).

#include "engine/io/archive/ResFile.h"

#include <cstdint>

namespace travik::collada
{

using res::Ref;
// A stored vector: an int32 count and a reference to that many records.
template <class T> using Vector = res::Array<T>;
// A reference to NUL-terminated text.
using String = res::Ref<char>;

struct SAnimationClip
{
    String id;
    std::int32_t start;
    std::int32_t end;
};

struct SChannel
{
    enum Type : std::uint32_t
    {
        ECT_POSITION = 1,
        ECT_POSITION_X = 2,
        ECT_POSITION_Y = 3,
        ECT_POSITION_Z = 4,
        ECT_ROTATION = 5,
        ECT_ROTATION_ANGLE = 9,
        ECT_SCALE = 10,
        ECT_SCALE_X = 11,
        ECT_SCALE_Y = 12,
        ECT_SCALE_Z = 13,
        ECT_MORPH_WEIGHT = 14,
        ECT_LIGHT_COLOR = 16,
        ECT_VISIBILITY = 20,
        ECT_MATERIAL_PARAMETER = 104,
        ECT_TEXTURE_OFFSET_U = 105,
        ECT_TEXTURE_SCALE_V = 109,
    };

    std::uint32_t reserved;
    String target;
    std::uint32_t type;
    // The low byte is an index for most types; for the material-parameter and
    // texture-transform types the whole word is a string reference.
    std::uint32_t component;

    String parameterName() const { return {component}; }
    std::uint8_t componentIndex() const { return static_cast<std::uint8_t>(component & 0xFF); }
};

struct SAnimationSampler
{
    std::uint32_t interpolation;
    std::uint32_t timeEncoding;
    std::uint32_t reserved;
    std::int32_t timeSource;
    std::uint32_t outputKind;
    std::uint32_t outputCount;
    std::int32_t outputSource;
};

struct SAnimation
{
    String id;
    std::uint32_t reserved;
    Ref<SAnimationSampler> samplers;
    std::int32_t channelCount;
    Ref<SChannel> channels;
    // Stored 0; the track chosen at load lives in the file's side table.
    std::uint32_t track;
    Ref<std::uint32_t> defaultValue;
    Ref<std::uint32_t> offsetScale;
};

struct SAnimationSegment
{
    std::int32_t start;
    std::int32_t end;
    std::int32_t useCount;
    std::int32_t fileOffset;
    std::int32_t size;
    Ref<std::uint32_t> data;
};

struct SCamera
{
    String id;
    std::uint32_t projection;
    float xFovOrMag;
    float aspectRatio;
    float zNear;
    float zFar;
    String target;
};

struct SLight
{
    String id;
    std::uint32_t reserved;
    std::uint32_t type;
    std::uint8_t color[4];
    float intensity;
    Ref<float> parameters;
};

struct SImage
{
    String id;
    std::uint32_t reserved;
    String file;
    std::uint32_t skipTexture;
    // Stored 0; the texture lives in the file's side table.
    std::uint32_t texture;
};

// The sampler types of a parameter value: their value block holds one
// reference per element to a 32-bit cell with an image index (-1 for none).
constexpr bool isSamplerType(std::int32_t type)
{
    return type >= 11 && type <= 14;
}

struct SParam
{
    String name;
    std::uint32_t reserved4;
    std::int32_t type;
    std::uint32_t reserved12;
    Ref<std::uint32_t> dimensions;
    Ref<std::uint32_t> value;
};

struct SNewParam
{
    String name;
    std::int32_t type;
    std::int32_t semantic;
    std::int32_t dimensionCount;
    Ref<std::uint32_t> dimensions;
    Ref<std::uint32_t> value;
};

struct STechnique
{
    String name;
    Vector<std::uint32_t> passes;
};

struct SEffect
{
    String id;
    std::uint32_t reserved4;
    // Fixed-function profile (the null driver's).
    Vector<STechnique> glesTechniques;
    Vector<SNewParam> glesNewParams;
    std::uint32_t reserved24[2];
    // Programmable profile (the GL driver's).
    Vector<STechnique> gles2Techniques;
    Vector<SNewParam> gles2NewParams;
    std::uint32_t reserved48[3];
    // Two further profiles whose parameters only get their images resolved.
    std::uint32_t reserved60[2];
    Vector<SNewParam> thirdNewParams;
    std::uint32_t reserved76[5];
    Vector<SNewParam> fourthNewParams;
    std::uint32_t reserved104[3];

    static constexpr int ParameterListCount = 4;
    const Vector<SNewParam>& parameterList(int index) const
    {
        const Vector<SNewParam>* lists[ParameterListCount] = {&glesNewParams, &gles2NewParams,
                                                              &thirdNewParams, &fourthNewParams};
        return *lists[index];
    }
};

struct SMaterial
{
    String id;
    std::uint32_t reserved4;
    String effectFile;
    String effectUrl;
    Vector<SParam> setParams;
    // Stored as an index into the effects, -1 for an effect in effectFile; the
    // resolved effect lives in the file's side table.
    std::int32_t effect;
    std::uint32_t reserved28[2];
};

struct SGeometry
{
    String id;
    std::uint32_t reserved;
    std::uint32_t nonMesh;
    Ref<std::uint32_t> mesh;
};

struct SController
{
    enum Kind : std::int32_t
    {
        Skin = 0,
        Morph = 1,
    };
    std::int32_t type;
    String id;
    Ref<std::uint32_t> content;
};

struct SMorph
{
    String source;
    std::int32_t method;
    Vector<String> targetNames;
    // Geometry indices; resolved into the file's side table at load.
    Vector<std::uint32_t> targets;
    std::uint32_t reserved;
    Ref<float> weights;
};

struct SEmitterRender
{
    String nodeUrl;
    std::uint32_t instance;
};

struct SEmitter
{
    String id;
    std::uint32_t fields[19];
    std::int32_t renderType;
    Ref<std::uint32_t> render;
    std::uint32_t rest[14];

    static constexpr std::int32_t MeshFromNode = 2;
};

struct STNPSEmitterRender
{
    String nodeUrl;
    std::uint32_t fields[13];
    std::uint32_t instance;
};

struct STNPSEmitter
{
    String id;
    std::uint32_t fields[9];
    std::uint8_t renderType;
    std::uint8_t pad[3];
    Ref<std::uint32_t> render;
    std::uint32_t rest[51];

    static constexpr std::uint8_t MeshFromNode = 1;
};

struct SForce
{
    String id;
    std::uint32_t reserved;
    std::int32_t kind;
    Ref<std::uint32_t> parameters;
};

struct SCoronas
{
    String id;
    std::uint32_t fields[8];
};

struct SInstanceMaterial
{
    String file;
    String target;
    std::int32_t index;
    std::uint32_t fields[10];
    std::uint32_t vertexAttributeMap;
    std::uint32_t next;
};

// The head every instance record but the modular skin's shares. Cameras,
// lights, forces and visual scenes read only the first two words.
struct SInstanceHead
{
    String file;
    String url;
};

struct SInstance
{
    String file;
    String url;
    std::uint32_t kindSpecific;
    std::int32_t materialCount;
    Ref<SInstanceMaterial> materials;
    std::int32_t renderingLayer;
};

struct SInstanceWithForces
{
    SInstance head;
    Vector<String> forceNames;
};

struct SInstanceEntry
{
    enum Type : std::int32_t
    {
        Camera = 1,
        Controller = 2,
        Geometry = 3,
        Light = 4,
        VisualScene = 6,
        Emitter = 9,
        TNPSEmitter = 10,
        Coronas = 11,
        Force = 12,
        ModularSkin = 13,
    };
    std::int32_t type;
    Ref<std::uint32_t> record;
};

struct SUserProperty
{
    String text;
};

struct SNode
{
    String id;
    String name;
    String scopeId;
    float position[3];
    float rotation[4];
    float scale[3];
    std::int32_t visible;
    std::int32_t childCount;
    Ref<SNode> children;
    std::int32_t instanceCount;
    Ref<SInstanceEntry> instances;
    Ref<SUserProperty> userProperty;
    Ref<std::uint32_t> billboard;
};

struct SVisualScene
{
    String id;
    String name;
    std::int32_t nodeCount;
    Ref<SNode> nodes;
};

struct SCollada
{
    String version;
    std::uint32_t fileName;
    std::uint32_t instanceMaterials;
    std::int32_t upAxis;
    std::uint32_t postLoaded;
    std::int32_t sharedKeyTimes;
    SAnimationClip wholeRangeClip;
    Vector<SAnimation> animations;
    Ref<std::uint32_t> animationEvents;
    Ref<Vector<SAnimationSegment>> animationData;
    Vector<SAnimationClip> animationClips;
    Vector<SCamera> cameras;
    Vector<SLight> lights;
    Vector<SImage> images;
    Vector<SEffect> effects;
    Vector<SMaterial> materials;
    Vector<SGeometry> geometries;
    Vector<SController> controllers;
    Vector<SEmitter> emitters;
    Vector<STNPSEmitter> tnpsEmitters;
    Vector<SForce> forces;
    Vector<SCoronas> coronas;
    Vector<SVisualScene> visualScenes;
    std::uint32_t reserved[6];
    Vector<SInstanceEntry> scene;
};

// The stored sizes; these records hold no pointer, so they are the file's.
static_assert(sizeof(SAnimationClip) == 12 && sizeof(SChannel) == 16 && sizeof(SAnimationSampler) == 28);
static_assert(sizeof(SAnimation) == 32 && sizeof(SAnimationSegment) == 24);
static_assert(sizeof(SCamera) == 28 && sizeof(SLight) == 24 && sizeof(SImage) == 20);
static_assert(sizeof(SParam) == 24 && sizeof(SNewParam) == 24 && sizeof(SEffect) == 116);
static_assert(sizeof(SMaterial) == 36 && sizeof(SGeometry) == 16 && sizeof(SController) == 12);
static_assert(sizeof(SMorph) == 32 && sizeof(SEmitter) == 144 && sizeof(STNPSEmitter) == 252);
static_assert(sizeof(STNPSEmitterRender) == 60 && sizeof(SForce) == 16 && sizeof(SCoronas) == 36);
static_assert(sizeof(SInstanceMaterial) == 60 && sizeof(SInstance) == 24 &&
              sizeof(SInstanceWithForces) == 32);
static_assert(sizeof(SNode) == 80 && sizeof(SVisualScene) == 16 && sizeof(SCollada) == 188);

} // namespace travik::collada
