#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/video/EDriverTypes.h"
#include "engine/video/IBuffer.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{
class IFileSystem;
} // namespace travik::io

namespace travik::video
{

class CDriverBinding;
class CVertexStreams;
class IShader;
class IShaderManager;
class CMaterial;
class CGlobalMaterialParameterManager;
class CMaterialRendererManager;

// What a driver can do, tested with queryFeature; bit n of the feature set.
enum E_VIDEO_DRIVER_FEATURE : std::uint32_t
{
    EVDF_0 = 0,
    EVDF_MULTITEXTURE,
    EVDF_MIPMAP_GENERATION,
    EVDF_3,
    EVDF_TEXTURE_NON_SQUARE,
    EVDF_TEXTURE_NPOT,
    EVDF_TEXTURE_2D,
    EVDF_TEXTURE_3D,
    EVDF_TEXTURE_CUBE_MAP,
    EVDF_TEXTURE_RECTANGLE,
    EVDF_10,
    EVDF_FRAMEBUFFER_OBJECT,
    EVDF_12,
    EVDF_13,
    EVDF_14,
    EVDF_15,
    EVDF_16,
    EVDF_TEXTURE_ANISOTROPY,
    EVDF_BLEND_EQUATION,
    EVDF_19,
    EVDF_20,
    EVDF_21,
    EVDF_22,
    EVDF_23,
    EVDF_MISSING_ATTRIBUTE_STREAM,
    EVDF_COUNT
};

// Bits of the driver's state word.
enum E_VIDEO_DRIVER_STATE_FLAG : std::uint32_t
{
    EVDSF_PENDING_SCREEN_CLEAR = 0x1,
    EVDSF_DRAWING = 0x2,
    EVDSF_PUSHING_RENDER_TARGET = 0x4,
    EVDSF_APPEND_BUFFER_UNCONFIGURED = 0x8,
    EVDSF_OWNS_MATERIAL_RENDERER_MANAGER = 0x10,
    EVDSF_OWNS_TEXTURE_AND_PARAMETER_MANAGERS = 0x20
};

// Kinds of process buffers: scratch vertex buffers into which prepared
// vertices are written before drawing.
enum E_PROCESS_BUFFER_TYPE : std::uint32_t
{
    // A spare client-only buffer of the driver's pool, lent for one use.
    EPBT_SCRATCH = 0,
    // The buffer a drawable's binding keeps between frames.
    EPBT_BINDING = 1
};

// The video driver that the device creates and owns one reference of.
class IVideoDriver : public IReferenceCounted
{
public:
    // A new buffer of this driver; with ownsData the buffer frees data with
    // array delete.
    virtual boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage,
                                                       std::uint32_t size, void* data, bool ownsData) = 0;
    // Gives back a process buffer that streams (or, without streams, the
    // binding) point at.
    virtual void releaseProcessBuffer(E_PROCESS_BUFFER_TYPE type,
                                      const boost::intrusive_ptr<CVertexStreams>& streams,
                                      std::uint32_t firstVertex, std::uint32_t attributeMask,
                                      CDriverBinding* binding) = 0;

    // The null driver's answer; the GL driver overrides it.
    virtual E_DRIVER_TYPE getDriverType() const { return EDT_NULL; }

    // Draws one point with the texture so that the driver finishes its
    // upload at once; does nothing until a driver draws.
    virtual void forceCommitTexture(const boost::intrusive_ptr<ITexture>& texture) {}

    bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const
    {
        return feature < EVDF_COUNT && (m_features >> feature & 1u) != 0;
    }
    std::uint32_t getStateFlags() const { return m_stateFlags; }

    // What the material side asks of its driver. The base answers "none";
    // drivers that own these managers override them.
    virtual IShaderManager* getShaderManager() const { return nullptr; }
    virtual CGlobalMaterialParameterManager* getGlobalMaterialParameterManager() const { return nullptr; }
    virtual CMaterialRendererManager* getMaterialRendererManager() const { return nullptr; }
    // The device's file system, in which shader description files lie.
    virtual io::IFileSystem* getFileSystem() const { return nullptr; }
    // The driver forgets a shader or material that dies while current.
    virtual void onShaderDestroyed(IShader* shader) {}
    virtual void onMaterialDestroyed(CMaterial* material) {}
    // Drops the batch baker and batch materials the driver holds.
    virtual void clearBatchingState() {}

    // What texture references written as text need of the driver's texture
    // manager. The base has none: it finds no texture and knows no file.
    // The texture registered under name or, when there is none, the one
    // loaded from fileName and registered under name; null when neither.
    virtual boost::intrusive_ptr<ITexture> getTexture(const char* fileName, const char* name)
    {
        return nullptr;
    }
    // The file from which the texture registered under id was loaded; "" when
    // the id holds no texture or its texture came from no file.
    virtual const char* getTextureSourceFile(std::uint16_t id) const { return ""; }

protected:
    void setFeature(E_VIDEO_DRIVER_FEATURE feature, bool on)
    {
        if (feature >= EVDF_COUNT)
        {
            return;
        }
        m_features = on ? m_features | 1u << feature : m_features & ~(1u << feature);
    }
    void setStateFlags(std::uint32_t mask) { m_stateFlags |= mask; }
    void clearStateFlags(std::uint32_t mask) { m_stateFlags &= ~mask; }

private:
    // Every driver draws 2D textures; the concrete driver adds the rest.
    std::uint32_t m_features = 1u << EVDF_TEXTURE_2D;
    std::uint32_t m_stateFlags = 0;
};

} // namespace travik::video
