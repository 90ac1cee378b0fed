/*
 * Keeps GL's render state in step with a cached copy, Cache, so that the setters call GL only for
 * values that changed. The single setters draw the pending batch first, while setRenderState and
 * sendRenderState take whole blocks of state and compare them with the cache without flushing. The
 * cache holds winding, scissor and viewport as the caller gave them; screen orientation and target
 * flip are worked in only on the way to GL. clearBuffers opens the write masks behind the cache's
 * back for one clear and then uses the cache to close them, and restoreRenderState sends cached
 * values again without comparing.
 */
#include "engine/video/gles2/CCommonGLDriver.h"

#include "engine/video/gles2/GLEnumTables.h"

#include <GLES2/gl2.h>

#include <algorithm>

namespace travik::video
{

namespace
{

void enable(GLenum capability, bool on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// Maps a colour byte to the 0 to 1 range GL takes: 0 gives 0.0, 51 gives 0.2 and 255 gives exactly
// 1.0.
float channel(std::uint32_t value)
{
    return static_cast<float>(value) / 255.0f;
}

void sendClearColor(SColor color)
{
    glClearColor(channel(color.getRed()), channel(color.getGreen()), channel(color.getBlue()),
                 channel(color.getAlpha()));
}

void sendBlendColor(SColor color)
{
    glBlendColor(channel(color.getRed()), channel(color.getGreen()), channel(color.getBlue()),
                 channel(color.getAlpha()));
}

// Swaps the two windings, so applying it twice gives the first one back.
E_FACE_WINDING opposite(E_FACE_WINDING winding)
{
    return winding == EFW_COUNTERCLOCKWISE ? EFW_CLOCKWISE : EFW_COUNTERCLOCKWISE;
}

// Stores value into the cached field and reports whether it changed.
template <class T> bool change(T& field, const T& value)
{
    if (field == value)
        return false;
    // The cache is written before the caller makes its GL call, so a caller that gets true must
    // send the value, or cache and GL drift apart and later calls with this value are skipped.
    field = value;
    return true;
}

} // namespace

// Every setter draws the pending batch under the old state before GL sees a
// new value, and does nothing at all when the value is the cached one.
#define TRAVIK_CHANGE_OR_RETURN(field, value)                                                                \
    if (Cache.field == (value))                                                                              \
        return;                                                                                              \
    flush();                                                                                                 \
    forgetAppliedRenderState();                                                                              \
    Cache.field = (value)

// The parameter hides the helper of the same name, which is why this and the other switch setters
// call the helper by its qualified name.
void CCommonGLDriver::setBlendEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(BlendEnable, enable);
    ::travik::video::enable(GL_BLEND, enable);
}

void CCommonGLDriver::setBlendEquation(E_BLEND_EQUATION equation)
{
    TRAVIK_CHANGE_OR_RETURN(BlendEquation, equation);
    glBlendEquation(gles2::toGL(equation));
}

void CCommonGLDriver::setBlendFunc(E_BLEND_FACTOR source, E_BLEND_FACTOR destination)
{
    // Both factors go to GL in one call, so the call is skipped only when both match. The macro
    // compares a single field, hence the same steps are written out here.
    if (Cache.BlendSource == source && Cache.BlendDestination == destination)
        return;
    flush();
    forgetAppliedRenderState();
    Cache.BlendSource = source;
    Cache.BlendDestination = destination;
    glBlendFunc(gles2::toGL(source), gles2::toGL(destination));
}

void CCommonGLDriver::setBlendColor(SColor color)
{
    TRAVIK_CHANGE_OR_RETURN(BlendColor, color);
    sendBlendColor(color);
}

void CCommonGLDriver::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    // The flags are stored as 0 or 1, the same form setRenderState extracts from its bits, so the
    // comparison works whichever of the two wrote the cache last.
    const std::uint8_t mask[4] = {red, green, blue, alpha};
    if (std::equal(mask, mask + 4, Cache.ColorMask))
        return;
    flush();
    forgetAppliedRenderState();
    std::copy(mask, mask + 4, Cache.ColorMask);
    glColorMask(red, green, blue, alpha);
}

void CCommonGLDriver::setClearColor(SColor color)
{
    TRAVIK_CHANGE_OR_RETURN(ClearColor, color);
    sendClearColor(color);
}

void CCommonGLDriver::setCullFaceEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(CullFaceEnable, enable);
    ::travik::video::enable(GL_CULL_FACE, enable);
}

void CCommonGLDriver::setCullFace(E_FACE_SIDE side)
{
    TRAVIK_CHANGE_OR_RETURN(CullFace, side);
    glCullFace(gles2::toGL(side));
}

void CCommonGLDriver::setFrontFace(E_FACE_WINDING winding)
{
    // Only the requested winding is cached. sendFrontFace works in the flip, so a later setFlipped
    // can send the right winding without asking the caller again.
    TRAVIK_CHANGE_OR_RETURN(FrontFace, winding);
    sendFrontFace();
}

// A flipped target mirrors the image vertically, which reverses the winding of each triangle on
// screen. With RenderTargetFlip set and a cached EFW_COUNTERCLOCKWISE, GL is told clockwise, so
// culling still removes the same faces.
void CCommonGLDriver::sendFrontFace()
{
    glFrontFace(gles2::toGL(RenderTargetFlip ? opposite(Cache.FrontFace) : Cache.FrontFace));
}

void CCommonGLDriver::setDepthTestEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(DepthTestEnable, enable);
    ::travik::video::enable(GL_DEPTH_TEST, enable);
}

void CCommonGLDriver::setDepthFunc(E_COMPARE_FUNC function)
{
    TRAVIK_CHANGE_OR_RETURN(DepthFunc, function);
    glDepthFunc(gles2::toGL(function));
}

void CCommonGLDriver::setDepthMask(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(DepthMask, enable);
    glDepthMask(enable);
}

void CCommonGLDriver::setClearDepth(float depth)
{
    TRAVIK_CHANGE_OR_RETURN(ClearDepth, depth);
    glClearDepthf(depth);
}

void CCommonGLDriver::setDepthRange(float zNear, float zFar)
{
    // Near and far form one GL call, so a change in either of them sends both.
    if (Cache.DepthNear == zNear && Cache.DepthFar == zFar)
        return;
    flush();
    forgetAppliedRenderState();
    Cache.DepthNear = zNear;
    Cache.DepthFar = zFar;
    glDepthRangef(zNear, zFar);
}

void CCommonGLDriver::setDitherEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(DitherEnable, enable);
    ::travik::video::enable(GL_DITHER, enable);
}

void CCommonGLDriver::setLineWidth(float width)
{
    TRAVIK_CHANGE_OR_RETURN(LineWidth, width);
    glLineWidth(width);
}

// Point size and polygon modes have no GL state in ES 2.0: the draw path
// reads them from the cache.
void CCommonGLDriver::setPointSize(float size)
{
    TRAVIK_CHANGE_OR_RETURN(PointSize, size);
}

void CCommonGLDriver::setPolygonModeFront(E_POLYGON_MODE mode)
{
    TRAVIK_CHANGE_OR_RETURN(PolygonModeFront, mode);
    // Line and point modes take the emulated draw.
    moveDrawStamp();
}

void CCommonGLDriver::setPolygonModeBack(E_POLYGON_MODE mode)
{
    TRAVIK_CHANGE_OR_RETURN(PolygonModeBack, mode);
}

void CCommonGLDriver::setPolygonOffsetFillEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(PolygonOffsetFillEnable, enable);
    ::travik::video::enable(GL_POLYGON_OFFSET_FILL, enable);
}

void CCommonGLDriver::setPolygonOffset(float factor, float units)
{
    if (Cache.PolygonOffsetFactor == factor && Cache.PolygonOffsetUnits == units)
        return;
    flush();
    forgetAppliedRenderState();
    Cache.PolygonOffsetFactor = factor;
    Cache.PolygonOffsetUnits = units;
    glPolygonOffset(factor, units);
}

void CCommonGLDriver::setSampleAlphaToCoverageEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(SampleAlphaToCoverageEnable, enable);
    ::travik::video::enable(GL_SAMPLE_ALPHA_TO_COVERAGE, enable);
}

void CCommonGLDriver::setSampleCoverageEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(SampleCoverageEnable, enable);
    ::travik::video::enable(GL_SAMPLE_COVERAGE, enable);
}

void CCommonGLDriver::setSampleCoverageValue(float value)
{
    TRAVIK_CHANGE_OR_RETURN(SampleCoverageValue, value);
    // GL takes value and invert flag together, so the half that is not changing comes from the
    // cache. setSampleCoverageInvert does the same the other way round.
    glSampleCoverage(value, Cache.SampleCoverageInvert);
}

void CCommonGLDriver::setSampleCoverageInvert(bool invert)
{
    TRAVIK_CHANGE_OR_RETURN(SampleCoverageInvert, invert);
    glSampleCoverage(Cache.SampleCoverageValue, invert);
}

void CCommonGLDriver::setScissorEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(ScissorEnable, enable);
    ::travik::video::enable(GL_SCISSOR_TEST, enable);
}

// Tells apart cached rectangles that are equal in numbers but were converted for different screen
// orientations. With more than one render target on the stack the key is 0, so there a change of
// orientation alone does not cause the rectangle to be sent again.
std::uint32_t CCommonGLDriver::getOrientationKey() const
{
    return getRenderTargetCount() <= 1 ? static_cast<std::uint32_t>(getOrientation()) : 0u;
}

void CCommonGLDriver::setScissor(const core::rect<std::int32_t>& area)
{
    const std::uint32_t key = getOrientationKey();
    // The area alone is not enough: after the screen turns, the same rectangle can cover other GL
    // pixels and has to be converted and sent again.
    if (Cache.Scissor == area && Cache.ScissorOrientation == key)
        return;
    flush();
    applyScissor(area, key);
}

// Stores and sends without comparing or flushing, which is left to the caller. setScissor does
// both first; setRenderState compares but does not flush.
void CCommonGLDriver::applyScissor(const core::rect<std::int32_t>& area, std::uint32_t key)
{
    forgetAppliedRenderState();
    Cache.Scissor = area;
    Cache.ScissorOrientation = key;
    // Must follow the assignments, because sendScissor reads the area from the cache.
    sendScissor();
}

void CCommonGLDriver::sendScissor()
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // GL gets the converted area, not the cached one. When fixUpScreenArea returns false,
    // glScissor is not called and GL keeps the rectangle it had.
    if (fixUpScreenArea(Cache.Scissor, x, y, width, height, true, false))
        glScissor(x, y, width, height);
}

void CCommonGLDriver::setStencilTestEnable(bool enable)
{
    TRAVIK_CHANGE_OR_RETURN(StencilTestEnable, enable);
    ::travik::video::enable(GL_STENCIL_TEST, enable);
}

void CCommonGLDriver::setStencilFunc(E_COMPARE_FUNC function)
{
    TRAVIK_CHANGE_OR_RETURN(StencilFunc, function);
    sendStencilFunc();
}

void CCommonGLDriver::setStencilFuncRef(std::uint8_t reference)
{
    TRAVIK_CHANGE_OR_RETURN(StencilFuncRef, reference);
    sendStencilFunc();
}

void CCommonGLDriver::setStencilFuncMask(std::uint8_t mask)
{
    TRAVIK_CHANGE_OR_RETURN(StencilFuncMask, mask);
    sendStencilFunc();
}

// GL sets function, reference and mask in one call, so each of the three setters updates its own
// cached field and then comes here to send all three.
void CCommonGLDriver::sendStencilFunc()
{
    glStencilFunc(gles2::toGL(Cache.StencilFunc), Cache.StencilFuncRef, Cache.StencilFuncMask);
}

void CCommonGLDriver::setStencilOpFail(E_STENCIL_OP operation)
{
    TRAVIK_CHANGE_OR_RETURN(StencilOpFail, operation);
    sendStencilOp();
}

void CCommonGLDriver::setStencilOpZFail(E_STENCIL_OP operation)
{
    TRAVIK_CHANGE_OR_RETURN(StencilOpZFail, operation);
    sendStencilOp();
}

void CCommonGLDriver::setStencilOpZPass(E_STENCIL_OP operation)
{
    TRAVIK_CHANGE_OR_RETURN(StencilOpZPass, operation);
    sendStencilOp();
}

// As with sendStencilFunc, the three operations travel together and are read from the cache, so
// the changed field must be stored before the call.
void CCommonGLDriver::sendStencilOp()
{
    glStencilOp(gles2::toGL(Cache.StencilOpFail), gles2::toGL(Cache.StencilOpZFail),
                gles2::toGL(Cache.StencilOpZPass));
}

void CCommonGLDriver::setStencilMask(std::uint8_t mask)
{
    TRAVIK_CHANGE_OR_RETURN(StencilMask, mask);
    glStencilMask(mask);
}

void CCommonGLDriver::setClearStencil(std::uint8_t value)
{
    TRAVIK_CHANGE_OR_RETURN(ClearStencil, value);
    glClearStencil(value);
}

#undef TRAVIK_CHANGE_OR_RETURN

// Applies a packed block of driver state. Flags holds the colour mask in bits 0 to 3, the stencil
// function in 4 to 6, the three stencil operations from bits 7, 10 and 13, and the dither, scissor
// and stencil switches in bits 16, 17 and 18. Flags of 0x2000F thus means all four channels
// written, scissor on, dither and stencil test off. Nothing is flushed here, so a batch that needs
// the old state has to be drawn before the call.
void CCommonGLDriver::setRenderState(const detail::driver::SRenderState& state)
{
    forgetAppliedRenderState();
    const std::uint32_t flags = state.Flags;
    // The shift binds tighter than the mask, so this reads bit 17 alone.
    const bool scissor = (flags >> 17 & 1u) != 0;
    if (change(Cache.ScissorEnable, scissor))
        enable(GL_SCISSOR_TEST, scissor);
    const std::uint32_t key = getOrientationKey();
    // The rectangle is kept up to date even while the scissor test is off, so switching the test
    // on later needs no further call.
    if (!(Cache.Scissor == state.Scissor) || Cache.ScissorOrientation != key)
        applyScissor(state.Scissor, key);

    const bool stencil = (flags >> 18 & 1u) != 0;
    if (change(Cache.StencilTestEnable, stencil))
        enable(GL_STENCIL_TEST, stencil);
    // With the test off, function and operations have no effect on drawing. They are left as they
    // were in both cache and GL, and are compared again the next time a block enables the test.
    if (stencil)
    {
        const auto function = static_cast<E_COMPARE_FUNC>(flags >> 4 & 7u);
        // StencilValues packs four bytes, lowest first: reference, function mask, write mask and
        // clear value. For 0x00FF0F01 these are 1, 0x0F, 0xFF and 0; the narrowing cast drops the
        // higher bytes.
        const auto reference = static_cast<std::uint8_t>(state.StencilValues);
        const auto mask = static_cast<std::uint8_t>(state.StencilValues >> 8);
        if (Cache.StencilFunc != function || Cache.StencilFuncRef != reference ||
            Cache.StencilFuncMask != mask)
        {
            Cache.StencilFunc = function;
            Cache.StencilFuncRef = reference;
            Cache.StencilFuncMask = mask;
            sendStencilFunc();
        }
        const auto fail = static_cast<E_STENCIL_OP>(flags >> 7 & 7u);
        const auto depthFail = static_cast<E_STENCIL_OP>(flags >> 10 & 7u);
        const auto depthPass = static_cast<E_STENCIL_OP>(flags >> 13 & 7u);
        if (Cache.StencilOpFail != fail || Cache.StencilOpZFail != depthFail ||
            Cache.StencilOpZPass != depthPass)
        {
            Cache.StencilOpFail = fail;
            Cache.StencilOpZFail = depthFail;
            Cache.StencilOpZPass = depthPass;
            sendStencilOp();
        }
    }

    const std::uint8_t colorMask[4] = {
        static_cast<std::uint8_t>(flags & 1u), static_cast<std::uint8_t>(flags >> 1 & 1u),
        static_cast<std::uint8_t>(flags >> 2 & 1u), static_cast<std::uint8_t>(flags >> 3 & 1u)};
    if (!std::equal(colorMask, colorMask + 4, Cache.ColorMask))
    {
        std::copy(colorMask, colorMask + 4, Cache.ColorMask);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    }
    if (change(Cache.ClearColor, state.ClearColor))
        sendClearColor(state.ClearColor);
    if (change(Cache.ClearDepth, state.ClearDepth))
        glClearDepthf(state.ClearDepth);
    if (Cache.DepthNear != state.DepthNear || Cache.DepthFar != state.DepthFar)
    {
        Cache.DepthNear = state.DepthNear;
        Cache.DepthFar = state.DepthFar;
        glDepthRangef(state.DepthNear, state.DepthFar);
    }
    const bool dither = (flags >> 16 & 1u) != 0;
    if (change(Cache.DitherEnable, dither))
        enable(GL_DITHER, dither);
    // Write mask and clear value are handled outside the stencil branch because glClear uses them
    // whether or not the stencil test is enabled.
    if (change(Cache.StencilMask, static_cast<std::uint8_t>(state.StencilValues >> 16)))
        glStencilMask(Cache.StencilMask);
    if (change(Cache.ClearStencil, static_cast<std::uint8_t>(state.StencilValues >> 24)))
        glClearStencil(Cache.ClearStencil);
}

// Applies a material's fixed-function block group by group. A group's parameters are compared and
// sent only while the group is enabled; for a disabled group cache and GL both keep the old
// values. A block with blending off and new factors therefore leaves the factors alone, and they
// are sent once a block enables blending. Like setRenderState it does not flush.
void CCommonGLDriver::sendRenderState(const detail::renderpass::SRenderState& state)
{
    if (state.BlendEnable != 0)
    {
        if (change(Cache.BlendEnable, true))
            glEnable(GL_BLEND);
        const auto equation = static_cast<E_BLEND_EQUATION>(state.BlendEquation);
        if (change(Cache.BlendEquation, equation))
            glBlendEquation(gles2::toGL(equation));
        const auto source = static_cast<E_BLEND_FACTOR>(state.BlendFactorSrc);
        const auto destination = static_cast<E_BLEND_FACTOR>(state.BlendFactorDest);
        if (Cache.BlendSource != source || Cache.BlendDestination != destination)
        {
            Cache.BlendSource = source;
            Cache.BlendDestination = destination;
            glBlendFunc(gles2::toGL(source), gles2::toGL(destination));
        }
        if (change(Cache.BlendColor, state.BlendColor))
            sendBlendColor(state.BlendColor);
    }
    else if (Cache.BlendEnable)
    {
        // Reached only when blending is on in GL, so a run of blocks without blending costs a
        // single glDisable.
        disableRenderStateBlend();
    }

    if (state.CullFaceEnable != 0)
    {
        if (change(Cache.CullFaceEnable, true))
            glEnable(GL_CULL_FACE);
        const auto side = static_cast<E_FACE_SIDE>(state.CullFace);
        if (change(Cache.CullFace, side))
            glCullFace(gles2::toGL(side));
    }
    else if (Cache.CullFaceEnable)
    {
        disableRenderStateCullFace();
    }

    if (state.DepthTestEnable != 0)
    {
        if (change(Cache.DepthTestEnable, true))
            glEnable(GL_DEPTH_TEST);
        const auto function = static_cast<E_COMPARE_FUNC>(state.DepthFunc);
        if (change(Cache.DepthFunc, function))
            glDepthFunc(gles2::toGL(function));
    }
    else if (Cache.DepthTestEnable)
    {
        disableRenderStateDepthTest();
    }

    if (state.PolygonOffsetFillEnable != 0 || state.PolygonOffsetLineEnable != 0 ||
        state.PolygonOffsetPointEnable != 0)
    {
        if (state.PolygonOffsetFillEnable != 0 && change(Cache.PolygonOffsetFillEnable, true))
            glEnable(GL_POLYGON_OFFSET_FILL);
        // ES 2.0 has a polygon offset switch for filled triangles only, so the line and point
        // switches exist just in the cache and cause no GL call.
        Cache.PolygonOffsetLineEnable = state.PolygonOffsetLineEnable != 0;
        Cache.PolygonOffsetPointEnable = state.PolygonOffsetPointEnable != 0;
        if (Cache.PolygonOffsetFactor != state.PolygonOffsetFactor ||
            Cache.PolygonOffsetUnits != state.PolygonOffsetUnits)
        {
            Cache.PolygonOffsetFactor = state.PolygonOffsetFactor;
            Cache.PolygonOffsetUnits = state.PolygonOffsetUnits;
            glPolygonOffset(state.PolygonOffsetFactor, state.PolygonOffsetUnits);
        }
    }
    else if (Cache.PolygonOffsetFillEnable || Cache.PolygonOffsetLineEnable || Cache.PolygonOffsetPointEnable)
    {
        disableRenderStatePolygonOffset();
    }

    if (state.SampleCoverageEnable != 0)
    {
        if (change(Cache.SampleCoverageEnable, true))
            glEnable(GL_SAMPLE_COVERAGE);
        const bool invert = state.SampleCoverageInvert != 0;
        if (Cache.SampleCoverageValue != state.SampleCoverageValue || Cache.SampleCoverageInvert != invert)
        {
            Cache.SampleCoverageValue = state.SampleCoverageValue;
            Cache.SampleCoverageInvert = invert;
            glSampleCoverage(state.SampleCoverageValue, invert);
        }
    }
    else if (Cache.SampleCoverageEnable)
    {
        disableRenderStateSampleCoverage();
    }

    // The cache is updated first, since sendFrontFace takes the winding from there and reverses it
    // for a flipped target.
    if (change(Cache.FrontFace, static_cast<E_FACE_WINDING>(state.FrontFace)))
        sendFrontFace();
    if (change(Cache.DepthMask, state.DepthMask != 0))
        glDepthMask(Cache.DepthMask);
    if (change(Cache.LineWidth, state.LineWidth))
        glLineWidth(state.LineWidth);
    // Point size and back polygon mode are stored without a comparison, as no GL call hangs on
    // them. The front mode is compared because a change has to move the draw stamp.
    Cache.PointSize = state.PointSize;
    if (change(Cache.PolygonModeFront, static_cast<E_POLYGON_MODE>(state.PolygonModeFront)))
        moveDrawStamp();
    Cache.PolygonModeBack = static_cast<E_POLYGON_MODE>(state.PolygonModeBack);
    if (change(Cache.SampleAlphaToCoverageEnable, state.SampleAlphaToCoverageEnable != 0))
        enable(GL_SAMPLE_ALPHA_TO_COVERAGE, Cache.SampleAlphaToCoverageEnable);
    // Has to stay last: the disable helpers called above run forgetAppliedRenderState, which would
    // undo a record made earlier in the method.
    AppliedRenderState = state;
    RenderStateApplied = true;
}

// This and the four helpers below switch one group off without comparing or flushing. They leave
// the group's parameters in the cache, where they still match GL.
void CCommonGLDriver::disableRenderStateBlend()
{
    glDisable(GL_BLEND);
    forgetAppliedRenderState();
    Cache.BlendEnable = false;
}

void CCommonGLDriver::disableRenderStateCullFace()
{
    glDisable(GL_CULL_FACE);
    forgetAppliedRenderState();
    Cache.CullFaceEnable = false;
}

void CCommonGLDriver::disableRenderStateDepthTest()
{
    glDisable(GL_DEPTH_TEST);
    forgetAppliedRenderState();
    Cache.DepthTestEnable = false;
}

// Clears the line and point switches as well, otherwise sendRenderState would see one of them set
// and come back here for each block without an offset.
void CCommonGLDriver::disableRenderStatePolygonOffset()
{
    glDisable(GL_POLYGON_OFFSET_FILL);
    forgetAppliedRenderState();
    Cache.PolygonOffsetFillEnable = false;
    Cache.PolygonOffsetLineEnable = false;
    Cache.PolygonOffsetPointEnable = false;
}

void CCommonGLDriver::disableRenderStateSampleCoverage()
{
    glDisable(GL_SAMPLE_COVERAGE);
    forgetAppliedRenderState();
    Cache.SampleCoverageEnable = false;
}

void CCommonGLDriver::setViewportImpl(const core::rect<std::int32_t>& viewport)
{
    // Comes before the comparison, so the pending batch is drawn even when the viewport turns out
    // to be the same.
    flush();
    const std::uint32_t key = getOrientationKey();
    if (Cache.Viewport == viewport && Cache.ViewportOrientation == key)
        return;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // A viewport that cannot be converted leaves both GL and the cache untouched, so the same
    // request is tried again next time instead of being taken for the current one.
    if (!fixUpScreenArea(viewport, x, y, width, height, false, false))
        return;
    glViewport(x, y, width, height);
    // Has to be worked out before the cache is overwritten below, after which the previous size is
    // lost.
    const bool resized = width != Cache.Viewport.getWidth() || height != Cache.Viewport.getHeight();
    Cache.Viewport = viewport;
    Cache.ViewportOrientation = key;
    // Comes after the cache holds the new viewport, and only for a change of size: moving the
    // viewport leaves the 2D projection as it is.
    if (SceneMode == 1 && resized)
        set2DProjection();
}

// Clears the buffers named by flags: 1 is colour, 2 depth and 4 stencil, so 3 clears colour and
// depth. glClear obeys write masks and scissor, so these are changed in GL for the clear and
// afterwards set back from the cache, which keeps the caller's masks throughout.
void CCommonGLDriver::clearBuffers(std::int32_t flags)
{
    // The batch must be drawn before the masks are opened and the buffers cleared; later it would
    // write depth or stencil it should not, and land on top of the cleared image.
    flush();
    GLbitfield mask = 0;
    if ((flags & 1) != 0)
        mask |= GL_COLOR_BUFFER_BIT;
    if ((flags & 2) != 0)
    {
        // With the depth mask off glClear would leave the depth buffer unchanged, so writing is
        // allowed for the clear.
        mask |= GL_DEPTH_BUFFER_BIT;
        if (!Cache.DepthMask)
            glDepthMask(GL_TRUE);
    }
    if ((flags & 4) != 0)
    {
        mask |= GL_STENCIL_BUFFER_BIT;
        if (Cache.StencilMask != 0xFF)
            glStencilMask(0xFF);
    }
    // Follows what GL has enabled at the moment, while Cache.ScissorEnable stays the state to
    // return to.
    bool scissor = Cache.ScissorEnable;
    if ((getStateFlags() & EVDSF_PENDING_SCREEN_CLEAR) != 0)
    {
        // The scissor would limit the clear to its rectangle, but the pending clear has to reach
        // the whole surface.
        if (scissor)
            glDisable(GL_SCISSOR_TEST);
        scissor = false;
        clearWholeScreen();
        clearStateFlags(EVDSF_PENDING_SCREEN_CLEAR);
    }
    if (mask != 0)
    {
        const IFramebuffer* screen = getScreenFramebuffer();
        // glClear ignores the viewport, so on a screen with margins the scissor confines the clear
        // to the viewport and the margins keep their content. This is limited to a target count of
        // 1; with further targets on the stack the clear is not confined to the screen's viewport.
        if (getRenderTargetCount() == 1 && screen != nullptr &&
            (screen->MarginX != 0 || screen->MarginY != 0))
        {
            if (!scissor)
                glEnable(GL_SCISSOR_TEST);
            scissor = true;
            setScissor(screen->getViewport());
        }
        glClear(mask);
    }
    // Undoes whichever switch was made above. If the caller had the scissor off and the margins
    // turned it on, scissor is true, the cache says false, and the test is disabled again.
    if (scissor != Cache.ScissorEnable)
        enable(GL_SCISSOR_TEST, Cache.ScissorEnable);
    if (!Cache.DepthMask && (flags & 2) != 0)
        glDepthMask(GL_FALSE);
    if (Cache.StencilMask != 0xFF && (flags & 4) != 0)
        glStencilMask(Cache.StencilMask);
}

// Clears colour to black and expects the scissor test to be off. A clear colour that is already
// black is used as it is, whatever its alpha. Otherwise GL's clear colour is replaced for one
// clear and sent again from the cache, which never sees the change.
void CCommonGLDriver::clearWholeScreen()
{
    const SColor color = Cache.ClearColor;
    if (color.getRed() == 0 && color.getGreen() == 0 && color.getBlue() == 0)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    sendClearColor(color);
}

// Brings GL back to the cached values when the two may no longer agree. The setters cannot do
// this, as they would find the cached value unchanged and return without calling GL.
void CCommonGLDriver::restoreRenderState()
{
    enable(GL_BLEND, Cache.BlendEnable);
    // The equation is sent only where the driver reports support for setting it.
    if (queryFeature(EVDF_BLEND_EQUATION))
        glBlendEquation(gles2::toGL(Cache.BlendEquation));
    glBlendFunc(gles2::toGL(Cache.BlendSource), gles2::toGL(Cache.BlendDestination));
    glColorMask(Cache.ColorMask[0], Cache.ColorMask[1], Cache.ColorMask[2], Cache.ColorMask[3]);
    sendClearColor(Cache.ClearColor);
    enable(GL_CULL_FACE, Cache.CullFaceEnable);
    glCullFace(gles2::toGL(Cache.CullFace));
    sendFrontFace();
    enable(GL_DEPTH_TEST, Cache.DepthTestEnable);
    glDepthFunc(gles2::toGL(Cache.DepthFunc));
    glDepthMask(Cache.DepthMask);
    glClearDepthf(Cache.ClearDepth);
    glDepthRangef(Cache.DepthNear, Cache.DepthFar);
    enable(GL_DITHER, Cache.DitherEnable);
    glLineWidth(Cache.LineWidth);
    enable(GL_POLYGON_OFFSET_FILL, Cache.PolygonOffsetFillEnable);
    glPolygonOffset(Cache.PolygonOffsetFactor, Cache.PolygonOffsetUnits);
    enable(GL_SAMPLE_ALPHA_TO_COVERAGE, Cache.SampleAlphaToCoverageEnable);
    enable(GL_SAMPLE_COVERAGE, Cache.SampleCoverageEnable);
    glSampleCoverage(Cache.SampleCoverageValue, Cache.SampleCoverageInvert);
    enable(GL_SCISSOR_TEST, Cache.ScissorEnable);
    // Goes through the conversion again, so the rectangle fits the orientation at this moment.
    sendScissor();
    enable(GL_STENCIL_TEST, Cache.StencilTestEnable);
    glBindBuffer(GL_ARRAY_BUFFER, ShadowState.BoundBuffers[EBT_VERTEX]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ShadowState.BoundBuffers[EBT_INDEX]);
    forgetVertexArrays();
}

// Switches between upright and upside-down rendering. Winding and projection have to change
// together: turning the image over without reversing the winding would make culling drop the wrong
// faces.
void CCommonGLDriver::setFlipped(bool flipped)
{
    if (RenderTargetFlip == flipped)
        return;
    RenderTargetFlip = flipped;
    // Sent directly, because the cached winding has not changed and setFrontFace would return
    // early.
    sendFrontFace();
    // The base turns the projection upside down for a flipped target.
    const core::CMatrix4<float> projection = getTransform(ETS_PROJECTION);
    setTransform(ETS_PROJECTION, projection);
}

} // namespace travik::video
