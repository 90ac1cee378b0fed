#pragma once

#include "engine/video/IRenderBuffer.h"
#include "engine/video/gles2/CCommonGLDriver.h"

#include <cstdint>

namespace travik::video
{

// A GL buffer object, created and filled at its first bind. A failed upload
// leaves the buffer client-only, drawn from client memory.
class CCommonGLDriver::CBuffer : public CBufferBase
{
public:
    CBuffer(CCommonGLDriver* driver, E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size, void* data,
            bool ownsData);
    ~CBuffer() override;

    void bindImpl(bool releaseClientData) override;
    void unbindImpl() override;
    // GL ES maps nothing: the client copy is the mapping.
    void* mapImpl(E_BUFFER_MAP_ACCESS access) const override;
    void unmapImpl() const override;
    boost::intrusive_ptr<IBuffer> cloneImpl() const override;
    // Sends the client copy to the existing GL buffer.
    void update();
    // The driver is going away: the buffer only deletes its GL name from now.
    void orphan() { Driver = nullptr; }

private:
    CCommonGLDriver* getGLDriver() const { return static_cast<CCommonGLDriver*>(Driver); }
    std::uint32_t getTarget() const;
    // Deletes a buffer GL refused to fill and leaves the data client-only.
    void failUpload();
    void releaseClientCopy();
};

// A GL texture, created at its first bind; only dirty faces and levels are
// uploaded, on the last texture unit so that the drawing units keep their
// textures.
class CCommonGLDriver::CTexture : public CTextureBase
{
public:
    CTexture(const char* name, CCommonGLDriver* driver, const STextureDesc& desc);
    ~CTexture() override;

    bool bindImpl(bool releaseClientData) override;
    void unbindImpl() override;
    void generateMipmapsImpl() override;
    // Uploads the dirty levels; with fullUpload the storage is specified anew.
    bool updateData(bool fullUpload);
    void updateParameters();
    bool update(bool fullUpload);
    std::uint32_t getTarget() const;
    // The driver is going away: the texture only deletes its GL name from now.
    void orphan() { GLDriver = nullptr; }
    // Drops the GL name without deleting it (its context is gone); the next
    // bind creates and fills a new GL texture.
    void forgetGLName();

private:
    CCommonGLDriver* getGLDriver() const { return GLDriver; }
    bool isCompressed() const;
    void setUnpackAlignment();
    // Uploads one face and level; false on a GL error.
    bool uploadLevel(std::uint32_t face, std::uint8_t level, bool fullUpload);
    void updateMinFilter();

    CCommonGLDriver* GLDriver;
};

// A GL render buffer, given storage at its first use.
class CCommonGLDriver::CRenderBuffer : public IRenderBuffer
{
public:
    CRenderBuffer(CCommonGLDriver* driver, E_PIXEL_FORMAT format,
                  const core::dimension2d<std::int32_t>& size);
    ~CRenderBuffer() override;

    void bind();
    void unbind() override;
    std::uint32_t getGLName() const { return GLName; }
    // The driver is going away: the buffer only deletes its GL name from now.
    void orphan() { Driver = nullptr; }
    // Drops the GL name without deleting it (its context is gone); the next
    // use gives a new one its storage.
    void forgetGLName() { GLName = 0; }

private:
    CCommonGLDriver* Driver;
    std::uint32_t GLName = 0;
};

// An off-screen target: a framebuffer object rebuilt whenever its
// attachments changed or lost their GL objects.
class CCommonGLDriver::CRenderTarget : public CRenderTargetBase
{
public:
    explicit CRenderTarget(CCommonGLDriver* driver);
    ~CRenderTarget() override;

    void bind() override;
    void unbind() override;
    // The driver is going away: the target only deletes its GL name from now.
    void orphan() { Driver = nullptr; }
    // Drops the framebuffer object's name without deleting it (its context
    // is gone); the next bind builds a new one.
    void forgetGLName();

private:
    CCommonGLDriver* getGLDriver() const { return static_cast<CCommonGLDriver*>(Driver); }
    bool needsRebuild() const;
    void rebuild();
    void compileAttachment(std::uint32_t point, const SAttachment& attachment);
};

// The screen: the framebuffer that was bound when the driver started.
class CCommonGLDriver::CFramebuffer : public CFramebufferBase
{
public:
    CFramebuffer(CCommonGLDriver* driver, const core::dimension2d<std::int32_t>& size);

    void bind() override;
    // Takes the framebuffer bound now as the screen's.
    void readBinding();
};

} // namespace travik::video
