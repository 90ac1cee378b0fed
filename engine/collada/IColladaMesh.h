#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/scene/IMesh.h"

#include <bitset>
#include <cstdint>

namespace travik::video
{
class IVideoDriver;
} // namespace travik::video

namespace travik::collada
{

// When a mesh is asked to prepare a buffer: as the node registers it, and
// just before the node draws it.
enum E_PREPARE_BUFFER_STEP : std::uint32_t
{
    EPBS_REGISTER = 0,
    EPBS_RENDER = 1,
};

// The process-buffer results a mesh node acts on.
enum E_PREPARE_RESULT : std::uint32_t
{
    EPR_IN_USE = 4,
    EPR_READY = 16,
};

// Every mesh built from a database: the scene graph's mesh plus the hooks
// deforming meshes need around drawing. Static meshes take the defaults.
class IMesh : public scene::IMesh, public IObject
{
public:
    enum E_TYPE : std::uint32_t
    {
        ET_STATIC = 0,
        ET_MORPHING = 1,
        ET_SKINNED = 2,
        ET_MODULAR_SKINNED = 3,
    };
    static constexpr std::uint32_t PreparedFlagCount = 32;

    explicit IMesh(const CColladaDatabase& database) : IObject(database) {}

    virtual E_TYPE getType() const = 0;
    virtual void onAnimate(std::uint32_t timeMs) {}
    virtual std::uint32_t onPrepareBufferForRendering(E_PREPARE_BUFFER_STEP step, video::IVideoDriver* driver,
                                                      std::uint32_t buffer)
    {
        return EPR_READY;
    }
    virtual void releaseProcessBuffer(video::IVideoDriver* driver, std::uint32_t buffer) {}
    virtual void init(video::IVideoDriver* driver, bool flag) {}
    virtual void setTransform(video::IVideoDriver* driver, const core::matrix4& matrix);
    // A morphing mesh's weights, entry 0 being its base mesh's and entry
    // i + 1 that of target i; animators write them in place. None for other
    // meshes.
    virtual float* getMorphWeights() { return nullptr; }
    virtual std::uint32_t getMorphWeightCount() const { return 0; }

    // Buffers past the 32 flags never count as prepared.
    bool isBufferPrepared(std::uint32_t buffer) const
    {
        return buffer < PreparedFlagCount && m_preparedBuffers.test(buffer);
    }

protected:
    std::bitset<PreparedFlagCount> m_preparedBuffers;
};

} // namespace travik::collada
