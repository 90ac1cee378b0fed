#pragma once

#include "engine/core/math/rect.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SRenderPass.h"
#include "engine/video/gles2/CShaderMatrixCache.h"
#include "engine/video/material/IShader.h"
#include "engine/video/textures/ITexture.h"

#include <cstdint>

namespace travik::video
{

class CGlobalMaterialParameterManager;
class CLight;
class CMaterial;

// What the parameter commit needs of the driver that holds it.
class IShaderParameterCommitHost
{
public:
    // Why a placeholder stands in for a sampler's texture.
    enum E_PLACEHOLDER_KIND : std::uint8_t
    {
        EPK_NOT_FOUND = 0,
        EPK_BIND_FAILED = 1
    };

    virtual ~IShaderParameterCommitHost() = default;

    // Makes the texture current on the unit (null: nothing on it).
    virtual void bindTexture(std::uint8_t unit, ITexture* texture) = 0;
    // The texture manager's placeholder of that kind for the type; may be null.
    virtual ITexture* getPlaceHolder(E_PLACEHOLDER_KIND kind, E_TEXTURE_TYPE type) = 0;
    virtual float getPointSize() const = 0;
    // The viewport of the render target on top of the driver's stack.
    virtual core::rect<std::int32_t> getCurrentViewport() const = 0;
    // The engine timer's time.
    virtual std::uint32_t getTimeMilliseconds() const = 0;
    // The matrix as given to setTransform, before any fix-up.
    virtual const core::CMatrix4<float>& getGivenTransform(E_TRANSFORMATION_STATE state) const = 0;
};

// Loads the uniforms of the current GLSL program before a draw: the values
// of material and global parameters as a pass's bindings route them, the
// members of lights, and the parameters the driver computes itself from its
// matrices, viewport, point size and clock. Material and global values are
// sent on every commit; the computed ones only when their inputs changed
// since the program last received them (or the program reads the clock).
class CShaderParameterCommit
{
public:
    CShaderParameterCommit(CShaderMatrixCache& matrices, IShaderParameterCommitHost& host)
        : m_matrices(matrices), m_host(host)
    {
    }

    // Sends the bindings [first, end) with values from owner (a material or
    // the global manager). Samplers take texture units from unit on, and unit
    // comes back past the last one used. A binding whose program or source
    // definition does not exist is skipped; a uniform array longer than its
    // source receives the source's elements only.
    template <class Owner>
    void commitBindings(const IShader& program, const Owner& owner, const SShaderParameterBinding* first,
                        const SShaderParameterBinding* end, std::uint8_t& unit);

    // The direct run of the pass, texture units from 0. Most passes bind
    // nothing: a material change then costs no call here.
    void commitDirect(const IShader& program, const CMaterial& material, const SRenderPass& pass)
    {
        if (pass.Bindings != nullptr)
            commitDirectBindings(program, material, pass);
    }
    // Whether commitIndirect would send nothing: the pass has no indirect
    // or global bindings and the program's computed values are current.
    bool indirectCurrent(const IShader& program, const SRenderPass& pass, const CVertexStreams* streams) const
    {
        return pass.Bindings == nullptr && automaticCurrent(program, streams);
    }
    // The indirect run of the pass, its global run and then the automatic
    // parameters, with one texture unit counter from 0.
    void commitIndirect(const IShader& program, const CMaterial& material,
                        const CGlobalMaterialParameterManager& globals, const SRenderPass& pass,
                        const CVertexStreams* streams, const std::uint8_t* attributeMap)
    {
        if (pass.Bindings != nullptr)
            commitIndirectBindings(program, material, globals, pass);
        commitAutomaticParameters(program, streams, attributeMap);
    }

    // The program holds what the last stamp saw and reads nothing that
    // changes but the matrices, of which only the world moved since: the
    // uniforms its list names are all it lacks.
    bool worldOnlyChanged(const IShader& program, const CVertexStreams* streams) const
    {
        return program.getAutomaticStamp() == m_stamp && program.getAutomaticInputs() == 0 &&
               m_matrices.getViewProjectionVersion() == m_stampedViewProjectionVersion &&
               program.getWorldParameterCount() <= IShader::MaxWorldParameters &&
               (streams == nullptr || (streams->Flags & QuantizedFlags) == 0);
    }
    // Sends the program's world-reading uniforms and takes a new stamp.
    [[gnu::noinline]] void commitWorld(const IShader& program);

    // One light member of the uniform described by definition; nothing for
    // a null light.
    void commitLightParameter(const CLight* light, const SShaderParameterDef& definition);

    // The automatic parameters of both stages. attributeMap gives per vertex
    // attribute the index of its stream in streams (entry 0: position); with
    // a quantised position stream, the world matrix sent includes its scale
    // and offset, and the world slot is restored afterwards.
    void commitAutomaticParameters(const IShader& program, const CVertexStreams* streams,
                                   const std::uint8_t* attributeMap)
    {
        if (!automaticCurrent(program, streams))
        {
            if (worldOnlyChanged(program, streams))
                commitWorld(program);
            else
                commitChangedAutomatic(program, streams, attributeMap);
        }
    }

    // The programs' uniforms are no longer what was sent (relinked after a
    // lost context): the next commit sends every computed value again.
    void forgetAutomaticParameters() { ++m_stamp; }

    // The common draw in a few loads: the program holds the values of
    // unchanged matrices and reads nothing else that changes, and no
    // quantised stream asks for its scale folded into the world matrix.
    // The conditions are combined into one word: one branch on the draw path.
    bool automaticCurrent(const IShader& program, const CVertexStreams* streams) const
    {
        return ((program.getAutomaticStamp() ^ m_stamp) | program.getAutomaticInputs() |
                (m_matrices.getVersion() ^ m_stampedVersion) |
                (streams != nullptr ? streams->Flags & QuantizedFlags : 0)) == 0;
    }

private:
public:
    // Whether a stream set asks for the scale of a quantised position folded
    // into the world matrix.
    static bool hasQuantisedStreams(const CVertexStreams& streams) { return (streams.Flags & QuantizedFlags) != 0; }

private:
    // The stream-set flags that mark quantised attributes.
    static constexpr auto QuantizedFlags =
        static_cast<std::uint16_t>(~(CVertexStreams::EVSF_HOMOGENEOUS | CVertexStreams::EVSF_CLIENT_DATA));
    void commitIndirectBindings(const IShader& program, const CMaterial& material,
                                const CGlobalMaterialParameterManager& globals, const SRenderPass& pass);
    void commitDirectBindings(const IShader& program, const CMaterial& material, const SRenderPass& pass);
    // commitAutomaticParameters once automaticCurrent said no.
    void commitChangedAutomatic(const IShader& program, const CVertexStreams* streams,
                                const std::uint8_t* attributeMap);
    void commitBinding(const SShaderParameterDef& definition, const SShaderParameterDef& source,
                       const std::uint8_t* value, std::uint8_t& unit);
    void commitMatrices(std::int32_t location, std::uint32_t count, const std::uint8_t* value);
    void commitColors(std::int32_t location, std::uint32_t count, const std::uint8_t* value);
    void commitSamplers(const SShaderParameterDef& definition, std::uint32_t count, E_TEXTURE_TYPE type,
                        const std::uint8_t* value, std::uint8_t& unit);
    ITexture* resolveTexture(ITexture* texture, E_TEXTURE_TYPE type);
    bool foldQuantizedPosition(const CVertexStreams* streams, const std::uint8_t* attributeMap);
    [[gnu::noinline]] void commitAutomatic(const SShaderParameterDef& definition);
    void commitCameraNearFar(const SShaderParameterDef& definition);
    void commitViewport(const SShaderParameterDef& definition);

    // The changing inputs a computed uniform reads besides the matrices.
    enum E_AUTOMATIC_INPUT : std::uint8_t
    {
        EAI_VIEWPORT = 1,
        EAI_POINT_SIZE = 2,
        EAI_CLOCK = 4,
        EAI_ALL = 7
    };
    static std::uint8_t inputsOf(const SShaderParameterDef& definition);

    // Takes a new stamp when the matrices, or one of the inputs asked for,
    // differ from what the last look saw.
    void stampAutomaticInputs(std::uint8_t inputs);
    // Every computed uniform of the program, noting the stamp and the inputs
    // read; kept out of line so that the common unchanged draw stays short.
    [[gnu::noinline]] void commitAllAutomatic(const IShader& program);
    // Only the clock uniforms.
    [[gnu::noinline]] void commitClocks(const IShader& program);

    CShaderMatrixCache& m_matrices;
    IShaderParameterCommitHost& m_host;
    // Programs start at stamp 0, which never names inputs.
    std::uint64_t m_stamp = 1;
    std::uint64_t m_stampedVersion = 0;
    std::uint64_t m_stampedViewProjectionVersion = 0;
    core::rect<std::int32_t> m_stampedViewport;
    float m_stampedPointSize = 0.0f;
};

} // namespace travik::video
