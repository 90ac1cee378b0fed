#pragma once

#include "engine/video/CVertexStreams.h"
#include "engine/video/gles2/CCommonGLDriver.h"
#include "engine/video/gles2/CShaderMatrixCache.h"
#include "engine/video/gles2/CShaderParameterCommit.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <cstdint>
#include <vector>

namespace travik::video
{
struct SVertexStream;

// The shading-language side of the driver start-up: the GLSL ES version.
class CGLSLShaderHandler
{
public:
    // Reads GL_SHADING_LANGUAGE_VERSION; false for GL below 2.0 or GLSL ES
    // below 1.00.
    bool doVersionCheck(std::uint32_t glVersion);
    bool initShaderHandler(IShaderManager*) { return true; }
    // Major x 100 + minor (1.00 gives 100); 0 before the check.
    std::uint32_t getShaderLanguageVersion() const { return ShaderLanguageVersion; }

private:
    std::uint32_t ShaderLanguageVersion = 0;
};

// The programmable pipeline of the GL driver: the shader manager, the
// shading-language version, the vertex-attribute limit, the matrices the
// shaders read and the loading of the current program's uniforms.
class CProgrammableGLDriver : public CCommonGLDriver
{
public:
    CProgrammableGLDriver(IDevice* device, const SDriverParameters& parameters);

    E_DRIVER_TYPE getDriverType() const override { return static_cast<E_DRIVER_TYPE>(120); }
    std::uint32_t getShaderLanguageVersion() const { return ShaderHandler.getShaderLanguageVersion(); }
    std::uint32_t getMaxVertexAttributes() const { return MaxVertexAttributes; }
    // Stale derived matrices, one bit each (see CShaderMatrixCache).
    std::uint32_t getTransformDirtyMask() const { return ShaderMatrices.getDirtyBits(); }

    // The 2D passes draw in screen pixels with batching on; endScene2D puts
    // the transforms and the batching option back as they were.
    bool beginScene2D() override;
    bool endScene2D() override;
    // Draws what is still batched and hands the frame to GL.
    bool endScene() override;
    // View and projection changes first draw what was batched under the old
    // matrices; the projection reaches the shaders after the fix-up.
    void setTransform(E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) override;
    // The matrix shaders receive for view, world or projection.
    const core::CMatrix4<float>& getTransformForShader(E_TRANSFORMATION_STATE state) const;
    // Sends every cached GL state again, for after GL was used behind the
    // driver's back: render state, program, vertex arrays, texture units and
    // the current material's first pass.
    void restoreShadowState() override;

    // Makes the program current in GL and for the commits.
    void commitShader(IShader* program);
    // The direct bindings of that pass of the current material's technique.
    void commitCurrentMaterialDirectParameters(std::uint8_t pass);
    // The pass's indirect and global bindings, then the automatic
    // parameters for drawing these streams; returns 0.
    std::int32_t commitCurrentMaterialIndirectParameters(std::uint8_t pass, const CVertexStreams* streams,
                                                         const std::uint8_t* attributeMap);
    void commitLightParameter(const CLight* light, const SShaderParameterDef& definition)
    {
        ParameterCommit.commitLightParameter(light, definition);
    }
    // Draws the streams once per pass of the current technique: the pass's
    // state, program and parameters, then the vertex arrays and the draw
    // call (quads and the line and point modes emulated).
    void drawImpl(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                  CDriverBinding** binding) override;
    // A draw that repeats an earlier one goes straight to GL; any other
    // draw as the base driver does it.
    void draw(const CVertexStreams& streams, const CPrimitiveStream& primitives, CDriverBinding** binding,
              const scene::CMeshBuffer* meshBuffer) override;
    // The first pass's state, program and direct parameters.
    void commitCurrentMaterial() override;
    // The first pass's state again; with more passes its program and direct
    // parameters too, since the last draw left the last pass's in place.
    void commitMaterialRenderer(CMaterialRenderer* renderer) override;
    // Points the shader's attributes at their streams (map: stream index per
    // attribute); attributes without data get their constant default value.
    void setupArrays(const IShader& shader, const CVertexStreams& streams, const std::uint8_t* attributeMap);
    // Whether GL still holds the arrays setupArrays would set for these
    // inputs, with no buffer to upload: the last setupArrays was given the
    // same shader inputs, map contents and stream fields, and nothing has
    // touched the arrays since. Then the draw can skip setupArrays.
    bool arraysCurrent(const IShader& shader, const CVertexStreams& streams,
                       const std::uint8_t* attributeMap) const;
    // Forgets the shader only when it is the one in use.
    void onShaderDestroyed(IShader* shader) override;

protected:
    bool doVersionCheck() override;
    bool driverInit(const core::dimension2d<std::int32_t>& screenSize) override;

    // What the parameter commit asks of the driver.
    class CCommitHost final : public IShaderParameterCommitHost
    {
    public:
        explicit CCommitHost(CProgrammableGLDriver& driver) : m_driver(driver) {}

        void bindTexture(std::uint8_t unit, ITexture* texture) override;
        ITexture* getPlaceHolder(E_PLACEHOLDER_KIND kind, E_TEXTURE_TYPE type) override;
        float getPointSize() const override { return m_driver.getPointSize(); }
        core::rect<std::int32_t> getCurrentViewport() const override;
        std::uint32_t getTimeMilliseconds() const override;
        const core::CMatrix4<float>& getGivenTransform(E_TRANSFORMATION_STATE state) const override
        {
            return m_driver.getTransform(state);
        }

    private:
        CProgrammableGLDriver& m_driver;
    };

    // The current material's pass on its current technique; null without one.
    const SRenderPass* getCurrentPass(std::uint8_t pass) const;
    // The driver's current technique of the current material; null without one.
    const CMaterialRenderer::STechnique* getDrawTechnique() const;
    // The pass of the driver's current technique; null without one.
    SRenderPass* getDrawPass(std::uint8_t pass) const;
    // glUseProgram only when the program changes.
    void useShader(IShader* shader);
    // The stream index per attribute when each stream feeds its own
    // attribute (the last stream of an attribute wins).
    const std::uint8_t* mapStreams(const CVertexStreams& streams);
    // Uploads a dirty buffer and makes it current; the base its pointers
    // start from (client memory for client-only buffers, else 0).
    // Uploads a dirty buffer; gives the pointer base (client data for a
    // client-only buffer, else 0) and the GL name to bind (0 for client data).
    std::uintptr_t uploadBuffer(IBuffer& buffer, std::uint32_t& name);
    // uploadBuffer, then binds the name for the buffer's type.
    std::uintptr_t prepareBuffer(IBuffer& buffer);
    // glVertexAttrib4f of the attribute's default value, unless it is set.
    void setMissingAttribute(std::uint32_t location, std::uint32_t attribute);
    // glVertexAttribPointer with the buffer bound, noted as what the
    // location reads (setupArrays skips it when the note already says so).
    void setAttributePointer(std::uint32_t location, std::uint32_t buffer, const SVertexStream& stream,
                             bool normalised, const void* pointer);
    // One pass with the current shader: computed uniforms, vertex arrays
    // and the draw call. mapped: DrawAttribMap already holds these streams'
    // map in this draw.
    [[gnu::always_inline]] inline void drawWithCurrentShader(const SRenderPass& pass, std::uint8_t p,
                                                             const CVertexStreams& streams,
                                                             const CPrimitiveStream& primitives,
                                                             std::uintptr_t indexBase, bool& mapped);
    // arraysCurrent for a repeated draw, in a few compares: nothing moved
    // the vertex input epoch (no buffer, input table or map written) since
    // the arrays were last found or set current for this program, map and
    // stream fields.
    [[gnu::always_inline]] inline bool arraysStillCurrent(const IShader& shader, const CVertexStreams& streams,
                                                          const std::uint8_t* attributeMap) const;
    // The arrays part of that: the key was noted under this vertex input
    // epoch for this map and these stream fields, and nothing has touched
    // the arrays since.
    [[gnu::always_inline]] inline bool keyHoldsStreams(const CVertexStreams& streams,
                                                       const std::uint8_t* attributeMap) const;
    // Whether the shader's inputs are those the arrays key was noted for.
    bool inputsMatchKey(const IShader& shader) const;
    // Whether the draw state allows drawChecked's short path: one filled
    // pass with a program, a 3D scene, indices of a GL buffer that is bound.
    [[gnu::always_inline]] inline bool shortPathState(const CPrimitiveStream& primitives,
                                                      const CMaterialRenderer::STechnique* technique) const;
    // The material's map of the current technique's first pass, else the
    // map that follows the streams' own attributes.
    const std::uint8_t* getDrawAttributeMap() const;
    // Any draw: every pass, with the buffers, arrays and parameters each needs.
    [[gnu::noinline]] void drawFull(const CVertexStreams& streams, const CPrimitiveStream& primitives);
    // The repeated draw of drawImpl, sending the pass's parameters first.
    [[gnu::noinline]] void drawRepeatedWithParameters(const CVertexStreams& streams,
                                                      const CPrimitiveStream& primitives,
                                                      const std::uint8_t* attributeMap, const SRenderPass& pass);
    // drawImpl when arraysStillCurrent said no: only another program may
    // still find the arrays it needs.
    [[gnu::noinline]] void drawWithArraysChanged(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                                 const std::uint8_t* attributeMap, const SRenderPass& pass);
    // Whether the shader's inputs match those the arrays were set for; if
    // so the key takes the shader.
    [[gnu::noinline]] bool adoptShader(const IShader& shader);
    bool drawPass(const CPrimitiveStream& primitives, std::uintptr_t indexBase);
    bool drawUnindexedSoftQuads(const CPrimitiveStream& primitives);

    CGLSLShaderHandler ShaderHandler;
    std::uint32_t MaxVertexAttributes = 0;
    CShaderMatrixCache ShaderMatrices;
    CCommitHost CommitHost{*this};
    CShaderParameterCommit ParameterCommit{ShaderMatrices, CommitHost};
    // What the last setupArrays was given, for arraysCurrent: the shader's
    // inputs, the map (a copy unless it is DrawAttribMap, which follows the
    // streams), each stream's fields and the GL buffers read. Valid while
    // Epoch equals the shadow state's; 0 when the arrays cannot be reused
    // (client memory, locations beyond the cache, too many inputs or streams).
    struct SArraysKey
    {
        static constexpr std::uint8_t MaxStreams = 8;
        // The stream fields after the buffer, compared as two words.
        struct SStream
        {
            const IBuffer* Buffer;
            std::uint64_t Layout;
            std::uint32_t Format;
        };
        static constexpr std::uint8_t MaxInputs = 8;
        std::uint64_t Epoch = 0;
        // The vertex input epoch when the contents below were last known
        // to match, and the last two programs whose inputs matched them
        // under that epoch (two materials taking turns share the arrays).
        std::uint64_t InputEpoch = 0;
        const IShader* Shader = nullptr;
        const IShader* OtherShader = nullptr;
        // Per shader input its attribute and location in one word: programs
        // with the same inputs share the arrays.
        std::uint32_t Inputs[MaxInputs] = {};
        std::uint8_t InputCount = 0;
        const std::uint8_t* Map = nullptr;
        std::uint8_t StreamCount = 0;
        std::uint8_t BufferCount = 0;
        std::uint8_t MapCopy[EVA_COUNT] = {};
        SStream Streams[MaxStreams] = {};
        const IBuffer* Buffers[MaxStreams] = {};
    };
    // Notes the inputs of a setupArrays that left GL holding what they ask.
    void recordArrays(const IShader& shader, const CVertexStreams& streams, const std::uint8_t* attributeMap,
                      const IBuffer* const* buffers, std::uint8_t bufferCount);

    // A draw that found its state, program and arrays current, as sent, one
    // per material of the last two: a draw with the same material, program
    // and map object (a new technique moves the draw stamp), given streams
    // and primitives with the same fields (the arrays follow from those, in
    // whichever stream set they lie) while neither the draw stamp nor the
    // vertex input epoch moved finds them current again, and needs only the
    // computed uniforms and the draw call. Fields are compared as bytes (a
    // stream's padding included: a difference there only costs the longer
    // path).
    struct alignas(16) SRepeatDraw
    {
        static constexpr std::uint8_t MaxStreams = 4;
        static constexpr std::uint32_t PrimitiveBytes = 16;
        alignas(16) unsigned char Streams[MaxStreams * sizeof(SVertexStream)] = {};
        // The index buffer pointer, offset and count, then index and
        // primitive type.
        alignas(16) unsigned char Primitives[PrimitiveBytes] = {};
        std::uint64_t PrimitiveTypes = 0;
        std::uint64_t DrawStamp = 0;
        std::uint64_t InputEpoch = 0;
        const CVertexAttributeMap* MapObject = nullptr;
        const CMaterial* Material = nullptr;
        const IShader* Shader = nullptr;
        // The stream set's texture coordinate count, stream count and flags.
        std::uint32_t SetWord = 0;
        const std::uint8_t* Map = nullptr;
        const SRenderPass* Pass = nullptr;
        const void* Indices = nullptr;
        std::uint32_t Mode = 0;
        std::uint32_t IndexType = 0;
        std::int32_t Count = 0;
        std::uint32_t PrimitiveCount = 0;
    };
    // Notes a draw that found everything but its computed uniforms current.
    void recordRepeat(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                      const std::uint8_t* attributeMap, const SRenderPass& pass);
    // The draw, when it repeats the one noted for the current material.
    [[gnu::always_inline]] inline bool drawRepeat(const CVertexStreams& streams, const CPrimitiveStream& primitives);
    // Whether the checks of drawChecked agree with a draw that matched.
    bool repeatHolds(const SRepeatDraw& repeat, const CVertexStreams& streams, const CPrimitiveStream& primitives);
    // The draw call of a draw that matched, counted.
    [[gnu::always_inline]] inline void sendRepeat(const SRepeatDraw& repeat);
    // A draw that matched, once its program was found not to hold the
    // computed uniforms: those first.
    [[gnu::noinline]] void drawMatchedWithParameters(const SRepeatDraw& repeat, const CVertexStreams& streams);
    // The pass's computed and bound uniforms of a repeated draw: those that
    // read the world alone when nothing else moved.
    [[gnu::always_inline]] inline void commitRepeatedParameters(const CVertexStreams& streams,
                                                                const std::uint8_t* attributeMap,
                                                                const SRenderPass& pass);
    // drawImpl for a draw that did not match Repeat.
    [[gnu::noinline]] void drawChecked(const CVertexStreams& streams, const CPrimitiveStream& primitives);

    // The attribute map of draws without a material map.
    std::uint8_t DrawAttribMap[EVA_COUNT] = {};
    SRepeatDraw Repeat[2];
    // The slot the next material without one takes.
    std::uint8_t NextRepeat = 0;
    SArraysKey ArraysKey;
    // The 16-bit indices of unindexed quads.
    std::vector<std::uint16_t> QuadIndices;
    // Whether batching was on before beginScene2D, and the projection, world
    // and view transforms it replaced.
    bool SavedBatchOption = false;
    core::CMatrix4<float> Saved2DTransforms[3];
};

} // namespace travik::video
