/*
 * Brings GL resources back after the context was lost. ReinitDriver forgets the old object names,
 * regenerates the shaders and puts GL and the cached state back in step. Textures follow
 * separately: resetTexturesLoader places a cursor, and each call of reloadTexturesData handles the
 * entry under it and moves on. ReloadbufferMap refills buffers from the records in BufferMap, so
 * it has to run before clearBufferMap.
 */
#include "engine/core/Printer.h"
#include "engine/video/gles2/CCommonGLDriverObjects.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/material/IShaderManager.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace travik::video
{

namespace
{

// The menu, HUD and effect textures: their GL object is always dropped so
// that the next bind uploads them again.
constexpr std::array<const char*, 23> AlwaysRebuiltTextures = {
    "MainMenu.tga",       "Career.tga",           "quickrace.tga",      "Kor.tga",           "info.tga",
    "K3_multiplayer.tga", "K3_multiplayerB2.tga", "option_texture.tga", "ZeusE.tga",         "ZeusF.tga",
    "Quenlo.tga",         "MenuHud.tga",          "CarSelect.tga",      "company_logos.tga", "Hud.tga",
    "IgMenu.tga",         "SPHERE_NORMAL.TGA",    "heat_normal.tga",    "noise_filter.tga",  "RainEffect.tga",
    "SnowEffect.tga",     "RainDropEffect.tga",   "shadow2.tga"};

bool isAlwaysRebuilt(const char* name)
{
    // The comparison is case-sensitive and covers the whole name, so a path in front of it
    // prevents a match.
    return std::any_of(AlwaysRebuiltTextures.begin(), AlwaysRebuiltTextures.end(),
                       [name](const char* known) { return std::strcmp(known, name) == 0; });
}

void dropGLObject(CCommonGLDriverBase::CTextureBase* texture)
{
    if (texture->GLName != 0)
        texture->unbindImpl();
}

} // namespace

// Names from the lost context mean nothing in the new one, which may give the same numbers to
// other objects, so this must run before anything new is created.
void CCommonGLDriver::forgetLostObjects()
{
    for (CTexture* texture : Textures)
        texture->forgetGLName();
    for (CRenderBuffer* buffer : RenderBuffers)
        buffer->forgetGLName();
    for (CRenderTarget* target : OffscreenTargets)
        target->forgetGLName();
    // What a new context starts with.
    ShadowState.ActiveTextureUnit = 0;
    if (auto* screen = static_cast<CFramebuffer*>(getScreenFramebuffer()))
        screen->readBinding();
}

bool CCommonGLDriver::ReinitDriver()
{
    os::Printer::print("ReinitDriver  -------------->");
    forgetLostObjects();
    reloadShaders();
    if (IFramebuffer* screen = getScreenFramebuffer())
        screen->bind();
    const core::dimension2d<std::int32_t> size = Parameters.WindowSize;
    glViewport(0, 0, size.width, size.height);
    // GL starts with rows padded to four bytes, so a row of five 3-byte pixels would be read as 16
    // bytes instead of 15. The shadow value is set by hand because this call goes straight to GL.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ShadowState.UnpackAlignment = 1;
    driverInit(size);
    rebindCurrentBuffers();
    restoreShadowState();
    clearBuffers(1);
    return true;
}

void CCommonGLDriver::reloadShaders()
{
    IShaderManager* shaders = getShaderManager();
    if (shaders == nullptr)
        return;
    os::Printer::print("COUNT SHADERS ---> %d", static_cast<int>(shaders->size()));
    for (auto entry = shaders->idBegin(); entry != shaders->idEnd(); ++entry)
    {
        const boost::intrusive_ptr<IShader> shader = shaders->get(entry->second.id);
        // Shaders of other kinds are passed over, as the cast gives null for them.
        if (auto* glsl = dynamic_cast<CGLSLShader*>(shader.get()))
            glsl->rmRegenerateShader(this);
    }
}

void CCommonGLDriver::resetTexturesLoader()
{
    TexturesReloaded = 0;
    const CTextureManager* manager = getTextureManager();
    if (manager == nullptr)
    {
        // An empty cursor makes reloadTexturesData return false at once.
        TextureReloadCursor.reset();
        return;
    }
    TexturesAtReset = manager->getTextureCount();
    TextureReloadCursor = manager->getTextures().idBegin();
}

// Handles one texture per call and returns true while more remain: with three textures the calls
// give true, true, false. The cursor is kept between calls, so the entry it stands on must stay in
// the manager.
bool CCommonGLDriver::reloadTexturesData()
{
    CTextureManager* manager = getTextureManager();
    if (manager == nullptr || !TextureReloadCursor || *TextureReloadCursor == manager->getTextures().idEnd())
        return false;
    const auto entry = *TextureReloadCursor;
    const std::uint16_t id = entry->second.id;
    const boost::intrusive_ptr<ITexture> held = manager->getTextureById(id);
    if (auto* texture = dynamic_cast<CTextureBase*>(held.get()))
    {
        // The flag is up only around this first drop; the later ones run with it lowered.
        texture->NeedsReload = true;
        if (texture->getData() != nullptr)
            dropGLObject(texture);
        texture->NeedsReload = false;
        const char* source = manager->getTextureSourceFile(id);
        os::Printer::print("TEXTURE FILE [%s] ", source);
        const bool fromFile = source[0] != '\0';
        // Without client data the pixels can only come from the source file, so the GL object is
        // dropped before the file is read again.
        if (texture->getData() == nullptr)
        {
            os::Printer::print("RELOAD Index [%d] OpenGlID[%d] Name [%s] \n", id,
                               static_cast<int>(texture->GLName), texture->getName().c_str());
            os::Printer::print("NO HAS DATA ");
            if (fromFile)
            {
                dropGLObject(texture);
                manager->rmReloadDataTexture(entry, texture->getName().c_str());
            }
            else
                os::Printer::print("ERROR LOADING");
        }
        if (!fromFile || isAlwaysRebuilt(texture->getName().c_str()))
            dropGLObject(texture);
    }
    // Entries that are not a CTextureBase are counted and stepped over too, otherwise the cursor
    // would never get past them.
    ++TexturesReloaded;
    ++*TextureReloadCursor;
    return *TextureReloadCursor != manager->getTextures().idEnd();
}

void CCommonGLDriver::ReloadbufferMap()
{
    for (const auto& [name, record] : BufferMap)
    {
        // OpenGL ES 2.0 creates a buffer object when an unused name is bound, so the recorded
        // names can be used again in a new context.
        glBindBuffer(record.Target, name);
        glBufferData(record.Target, record.Size, record.Data.get(), record.Usage);
    }
    // GL holds the last buffer filled; the driver's cache names others.
    if (!BufferMap.empty())
        rebindCurrentBuffers();
}

void CCommonGLDriver::clearBufferMap()
{
    // After this, ReloadbufferMap finds nothing to refill and leaves the bindings alone.
    BufferMap.clear();
}

} // namespace travik::video
