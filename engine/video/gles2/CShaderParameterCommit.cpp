/*
 * Sends uniform values to the GL program in use, by two routes. Bindings copy values out of a
 * material's or the global manager's parameter block, chosen by the source's value type, and give
 * texture units to samplers on the way. Automatic parameters are computed from the matrix cache
 * and from the host's viewport, point size and clock; a stamp kept here and compared with the one
 * stored in each program decides whether they must be sent again. Since glUniform calls act on the
 * current program, the program passed in must already be in use.
 */
#include "engine/video/gles2/CShaderParameterCommit.h"

#include "engine/core/memory/SScopedProcessArray.h"
#include "engine/video/CLight.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace travik::video
{
namespace
{

using Matrix = core::CMatrix4<float>;
using E_SLOT = CShaderMatrixCache::E_SLOT;

// Copies the pointer's bytes out, so the block address needs neither pointer alignment nor a
// pointer object living there.
template <class P> P* loadPointer(const std::uint8_t* at)
{
    P* pointer;
    std::memcpy(&pointer, at, sizeof(pointer));
    return pointer;
}

// For a uniform, Offset holds its GL location. For a parameter in a material or global block the
// same field is a byte offset, as commitBindings uses it, so the two kinds of definition must not
// be swapped.
GLint locationOf(const SShaderParameterDef& definition)
{
    return static_cast<GLint>(definition.Offset);
}

// Integer uniforms of values that may be infinite or not a number (a
// projection without a far plane): saturated, and 0 for not a number.
GLint truncateToInt(float value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    // Converting a float outside the int range is undefined, so both ends are caught first. The
    // largest int, 2147483647, has no exact float; the test uses 2^31, the first float too large
    // to convert.
    if (value >= 2147483648.0f)
    {
        return std::numeric_limits<GLint>::max();
    }
    if (value <= -2147483648.0f)
    {
        return std::numeric_limits<GLint>::min();
    }
    return static_cast<GLint>(value);
}

// Divided by the length of all four components; a zero vector stays.
void normalize4(float (&v)[4])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    if (length == 0.0f)
    {
        return;
    }
    for (float& component : v)
    {
        component /= length;
    }
}

void setVector(float (&v)[4], const float* xyz, float w)
{
    v[0] = xyz[0];
    v[1] = xyz[1];
    v[2] = xyz[2];
    v[3] = w;
}

// A position-like light member: three or four components by value type.
void sendLightVector(GLint location, std::uint8_t valueType, const float* v)
{
    // Any other value type sends nothing, and the uniform keeps the value it had.
    if (valueType == ESPVT_FLOAT3)
    {
        glUniform3fv(location, 1, v);
    }
    else if (valueType == ESPVT_FLOAT4)
    {
        glUniform4fv(location, 1, v);
    }
}

void sendLightColor(GLint location, std::uint8_t valueType, const SColorf& color)
{
    const float v[4] = {color.r, color.g, color.b, color.a};
    sendLightVector(location, valueType, v);
}

void sendMatrix(GLint location, const Matrix& matrix)
{
    // GLES2 accepts only GL_FALSE for the transpose argument. The elements therefore go out column
    // by column, with the translation in elements 12 to 14.
    glUniformMatrix4fv(location, 1, GL_FALSE, matrix.pointer());
}

// The 3x3 part of m applied to (x, y, z), w 0.
void rotate(const Matrix& m, const float* xyz, float (&out)[4])
{
    for (int row = 0; row < 3; ++row)
    {
        out[row] = m[row] * xyz[0] + m[4 + row] * xyz[1] + m[8 + row] * xyz[2];
    }
    out[3] = 0.0f;
}

// m applied to the point (x, y, z, 1), all four rows.
void transformPoint(const Matrix& m, const float* xyz, float (&out)[4])
{
    for (int row = 0; row < 4; ++row)
    {
        out[row] = m[row] * xyz[0] + m[4 + row] * xyz[1] + m[8 + row] * xyz[2] + m[12 + row];
    }
}

} // namespace

// Walks a range of bindings, pairing a uniform of the program with a parameter of the owner and
// passing both to commitBinding. The unit counter is passed by reference, so samplers in later
// bindings, and in a later call given the same counter, take the units that follow. An empty range
// sends nothing.
template <class Owner>
void CShaderParameterCommit::commitBindings(const IShader& program, const Owner& owner,
                                            const SShaderParameterBinding* first,
                                            const SShaderParameterBinding* end, std::uint8_t& unit)
{
    const std::uint8_t* block = owner.getParameterBlock();
    for (const SShaderParameterBinding* binding = first; binding < end; ++binding)
    {
        // The top bit of Parameter is the stage and the low 15 bits are the index within that
        // stage: 0x8003 means stage 1, parameter 3.
        const auto stage = static_cast<E_SHADER_STAGE>(binding->Parameter >> 15);
        const std::uint16_t index = binding->Parameter & 0x7FFF;
        const SShaderParameterDef* source = owner.getParameterDef(binding->Source);
        if (source == nullptr || index >= program.getParameterCount(stage))
        {
            // A binding whose source is gone or whose index is past the program's parameters is
            // skipped. Its uniform keeps its earlier value and no texture unit is used up.
            continue;
        }
        commitBinding(program.getParameterDefs(stage)[index], *source, block + source->Offset, unit);
    }
}

// The template's body is in this source file, so each owner type that other sources call it with
// has to be instantiated here.
template void CShaderParameterCommit::commitBindings<CMaterial>(const IShader&, const CMaterial&,
                                                                const SShaderParameterBinding*,
                                                                const SShaderParameterBinding*,
                                                                std::uint8_t&);
template void CShaderParameterCommit::commitBindings<CGlobalMaterialParameterManager>(
    const IShader&, const CGlobalMaterialParameterManager&, const SShaderParameterBinding*,
    const SShaderParameterBinding*, std::uint8_t&);

void CShaderParameterCommit::commitBinding(const SShaderParameterDef& definition,
                                           const SShaderParameterDef& source, const std::uint8_t* value,
                                           std::uint8_t& unit)
{
    const GLint location = locationOf(definition);
    // A uniform array longer than its source is sent only as far as the
    // source's values go, never past them.
    const std::uint32_t elements = std::min(definition.ArraySize, source.ArraySize);
    const auto count = static_cast<GLsizei>(elements);
    const auto* floats = reinterpret_cast<const GLfloat*>(value);
    const auto* ints = reinterpret_cast<const GLint*>(value);
    // The source's value type picks the GL call, as it describes the bytes being read; the
    // uniform's definition supplies the location, the array limit and, for lights and texture
    // biases, the meaning.
    switch (source.ValueType)
    {
    case ESPVT_INT:
        glUniform1iv(location, count, ints);
        break;
    case ESPVT_INT2:
        glUniform2iv(location, count, ints);
        break;
    case ESPVT_INT3:
        glUniform3iv(location, count, ints);
        break;
    case ESPVT_INT4:
        glUniform4iv(location, count, ints);
        break;
    case ESPVT_FLOAT:
        glUniform1fv(location, count, floats);
        break;
    case ESPVT_FLOAT2:
        glUniform2fv(location, count, floats);
        break;
    case ESPVT_FLOAT3:
        glUniform3fv(location, count, floats);
        break;
    case ESPVT_FLOAT4:
    case ESPVT_COLORF:
        glUniform4fv(location, count, floats);
        break;
    case ESPVT_FLOAT4X4:
        commitMatrices(location, elements, value);
        break;
    case ESPVT_SAMPLER2D:
    case ESPVT_SAMPLER3D:
    case ESPVT_SAMPLERCUBE:
    case ESPVT_SAMPLERRECT:
        // The texture type is the distance from ESPVT_SAMPLER2D, so the sampler value types and
        // E_TEXTURE_TYPE must list their kinds in the same order.
        commitSamplers(definition, elements, static_cast<E_TEXTURE_TYPE>(source.ValueType - ESPVT_SAMPLER2D),
                       value, unit);
        break;
    case ESPVT_COLOR:
        commitColors(location, elements, value);
        break;
    case ESPVT_LIGHT:
        // The block holds a pointer to the light. The uniform's own Type tells which property of
        // the light it wants, so several uniforms can be bound to the same light.
        commitLightParameter(loadPointer<const CLight>(value), definition);
        break;
    default:
        // ubyte, float2x2 and float3x3 values are not sent.
        break;
    }
}

// The block holds pointers to matrices, HandleSize bytes apart, not the matrices themselves; a
// null pointer sends the identity. GL wants an array's matrices in one run of floats, so more than
// one is gathered in scratch memory first. If that memory cannot be had, nothing is sent.
void CShaderParameterCommit::commitMatrices(std::int32_t location, std::uint32_t count,
                                            const std::uint8_t* value)
{
    const auto matrixAt = [value](std::uint32_t i) -> const Matrix&
    {
        const Matrix* matrix = loadPointer<const Matrix>(value + std::size_t{i} * HandleSize);
        return matrix ? *matrix : core::IdentityMatrix;
    };
    // A single matrix is already contiguous and goes out straight from where it lies, without
    // scratch memory.
    if (count == 1)
    {
        sendMatrix(location, matrixAt(0));
        return;
    }
    const core::SScopedProcessArray<float> scratch(std::size_t{count} * 16);
    if (scratch.get() == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(scratch.get() + std::size_t{i} * 16, matrixAt(i).pointer(), 16 * sizeof(float));
    }
    glUniformMatrix4fv(location, static_cast<GLsizei>(count), GL_FALSE, scratch.get());
}

void CShaderParameterCommit::commitColors(std::int32_t location, std::uint32_t count,
                                          const std::uint8_t* value)
{
    const core::SScopedProcessArray<float> scratch(std::size_t{count} * 4);
    if (scratch.get() == nullptr)
    {
        return;
    }
    // Each colour's bytes lie red, green, blue, alpha in memory.
    for (std::size_t i = 0; i < std::size_t{count} * 4; ++i)
    {
        // The factor is about 1/255, which maps a byte to the range 0 to 1: the bytes 255, 128, 0,
        // 255 become about 1.0, 0.502, 0.0, 1.0.
        scratch[i] = value[i] * 0.003921569f;
    }
    glUniform4fv(location, static_cast<GLsizei>(count), scratch.get());
}

// Swaps a missing texture or one that failed to bind for the host's placeholder of the same
// texture type, so that the sampler still gets a texture of the kind it expects. The host's answer
// is passed on unchecked, which is why commitSamplers still tests for null.
ITexture* CShaderParameterCommit::resolveTexture(ITexture* texture, E_TEXTURE_TYPE type)
{
    if (texture == nullptr)
    {
        return m_host.getPlaceHolder(IShaderParameterCommitHost::EPK_NOT_FOUND, type);
    }
    if (texture->hasStatus(ETS_BIND_FAILED))
    {
        return m_host.getPlaceHolder(IShaderParameterCommitHost::EPK_BIND_FAILED, type);
    }
    return texture;
}

// Binds one texture per array element to consecutive units, then sends the unit numbers in one
// call. With unit at 2 and three elements, the textures go to units 2, 3 and 4, the uniform
// receives {2, 3, 4}, and unit is left at 5 for the next sampler.
void CShaderParameterCommit::commitSamplers(const SShaderParameterDef& definition, std::uint32_t count,
                                            E_TEXTURE_TYPE type, const std::uint8_t* value,
                                            std::uint8_t& unit)
{
    const GLint location = locationOf(definition);
    core::SScopedProcessArray<GLint> units;
    if (count > 1)
    {
        units.reset(count);
    }
    GLint single = 0;
    // One element needs only the local integer. For an array, a failed allocation returns here,
    // before anything is bound or a unit is taken.
    GLint* sent = count > 1 ? units.get() : &single;
    if (sent == nullptr)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        ITexture* texture = resolveTexture(loadPointer<ITexture>(value + std::size_t{i} * HandleSize), type);
        if (definition.Type == ESPT_TEXTURE_BIAS)
        {
            // The bias is read from the first element; no unit is taken.
            glUniform1f(location, texture ? texture->getLODBias() : 0.0f);
            return;
        }
        // A texture whose data is not ready is drawn with its substitute, if it has one. The
        // texture's parameters are copied over first, so the substitute is sampled with the
        // settings meant for the texture it replaces.
        if (texture && !texture->hasStatus(ETS_DATA_READY) && texture->getSubstitute())
        {
            const boost::intrusive_ptr<ITexture>& substitute = texture->getSubstitute();
            substitute->copyParametersFrom(boost::intrusive_ptr<ITexture>(texture));
            texture = substitute.get();
        }
        // Element i of the uniform array samples unit (first unit + i).
        m_host.bindTexture(unit, texture);
        sent[i] = unit++;
    }
    glUniform1iv(location, static_cast<GLsizei>(count), sent);
}

// Sends one property of a light, chosen by the uniform's Type. A null light sends nothing, so the
// uniform keeps its earlier value.
void CShaderParameterCommit::commitLightParameter(const CLight* light, const SShaderParameterDef& definition)
{
    if (light == nullptr)
    {
        return;
    }
    // A light whose owner has not installed its matrix yet stands at the origin.
    const Matrix* placed = light->getAbsoluteTransformation();
    const Matrix& t = placed ? *placed : core::IdentityMatrix;
    const bool directional = light->Type == ELT_DIRECTIONAL;
    const GLint location = locationOf(definition);
    // The light's placement comes from its matrix: elements 8 to 10 are the third column, used as
    // its direction, and 12 to 14 are its translation, used as its position.
    const float* direction = t.pointer() + 8;
    const float* position = t.pointer() + 12;
    float v[4];
    switch (definition.Type)
    {
    case ESPT_LIGHT_POSITION:
    case ESPT_LIGHT_DIRECTION:
        // A directional light has no position, so a position uniform gets its direction instead.
        // The fourth component tells the shader which it received: 0 for a direction, 1 for a
        // point.
        if (directional || definition.Type == ESPT_LIGHT_DIRECTION)
        {
            setVector(v, direction, 0.0f);
        }
        else
        {
            setVector(v, position, 1.0f);
        }
        sendLightVector(location, definition.ValueType, v);
        break;
    case ESPT_LIGHT_POSITION_OS:
    case ESPT_LIGHT_DIRECTION_OS:
    {
        // The inverse follows the world matrix set at this moment, so the object's world must be
        // in the cache before its object-space light uniforms are sent.
        const Matrix& modelInverse = m_matrices.get(CShaderMatrixCache::ES_MODEL_INVERSE);
        if (directional)
        {
            // A direction must ignore the translation in the inverse, so only the 3x3 part is
            // applied; a position needs all of it.
            rotate(modelInverse, direction, v);
        }
        else
        {
            transformPoint(modelInverse, position, v);
        }
        // Positions normalise the directional result, directions the others.
        if (directional == (definition.Type == ESPT_LIGHT_POSITION_OS))
        {
            // For a point light at (2, 2, 0) in object space, the position uniform gets (2, 2, 0,
            // 1) as it is. The direction uniform gets it divided by its four-component length of
            // 3: about (0.667, 0.667, 0, 0.333).
            normalize4(v);
        }
        sendLightVector(location, definition.ValueType, v);
        break;
    }
    case ESPT_LIGHT_ATTENUATION:
    {
        const float attenuation[3] = {light->Attenuation.x, light->Attenuation.y, light->Attenuation.z};
        glUniform3fv(location, 1, attenuation);
        break;
    }
    case ESPT_LIGHT_AMBIENT_COLOR:
        sendLightColor(location, definition.ValueType, light->AmbientColor);
        break;
    case ESPT_LIGHT_DIFFUSE_COLOR:
        sendLightColor(location, definition.ValueType, light->DiffuseColor);
        break;
    case ESPT_LIGHT_SPECULAR_COLOR:
        sendLightColor(location, definition.ValueType, light->SpecularColor);
        break;
    case ESPT_LIGHT_SPOT_EXPONENT:
        glUniform1f(location, light->Falloff);
        break;
    case ESPT_LIGHT_SPOT_CUTOFF:
        glUniform1f(location, light->OuterConeAngle);
        break;
    default:
        break;
    }
}

void CShaderParameterCommit::commitDirectBindings(const IShader& program, const CMaterial& material,
                                                  const SRenderPass& pass)
{
    std::uint8_t unit = 0;
    commitBindings(program, material, pass.Bindings, pass.Bindings + pass.DirectBindingCount, unit);
}

// A pass lists its bindings in three runs: direct, indirect, then global. The global run has no
// count of its own; it ends at the sum of both stages' bindable parameters. With 3 direct, 2
// indirect and stage counts of 4 and 3, the globals are bindings 5 and 6. The list must therefore
// match this program.
void CShaderParameterCommit::commitIndirectBindings(const IShader& program, const CMaterial& material,
                                                    const CGlobalMaterialParameterManager& globals,
                                                    const SRenderPass& pass)
{
    // One counter serves both calls, so the global samplers take the units after the material's
    // and do not overwrite them.
    std::uint8_t unit = 0;
    const SShaderParameterBinding* indirect = pass.Bindings + pass.DirectBindingCount;
    const SShaderParameterBinding* global = indirect + pass.IndirectBindingCount;
    const SShaderParameterBinding* end = pass.Bindings + program.getBindableParameterCount(ESS_STAGE0) +
                                         program.getBindableParameterCount(ESS_STAGE1);
    commitBindings(program, material, indirect, global, unit);
    commitBindings(program, globals, global, end, unit);
}

// Folds the position's scale and offset into the cached world if the position stream is quantised.
// True means the world slot no longer holds the given world, and the caller has to put it back.
bool CShaderParameterCommit::foldQuantizedPosition(const CVertexStreams* streams,
                                                   const std::uint8_t* attributeMap)
{
    if (streams == nullptr || attributeMap == nullptr)
    {
        return false;
    }
    // No stream feeds the position (index 0xFF) or the map is not of this set.
    const std::uint8_t k = attributeMap[EVA_POSITION];
    if (k >= streams->StreamCount)
    {
        return false;
    }
    const E_VERTEX_ATTRIBUTE attribute = streams->getStreams()[k].Attribute;
    // Scale and offset records are indexed by attribute, so this bound comes before the flag test
    // and the lookup. With a TexCoordCount of 2, attributes 0 to 2 pass and 3 is turned away.
    if (attribute > streams->TexCoordCount ||
        (streams->Flags & CVertexStreams::getQuantizedFlag(attribute)) == 0)
    {
        return false;
    }
    m_matrices.foldScaleOffset(streams->getScaleOffsets()[attribute]);
    return true;
}

// Compares the matrix version and the requested inputs with what was last seen, and moves the
// stamp by one if anything differs, however many do. An input that was not requested is neither
// read nor recorded.
void CShaderParameterCommit::stampAutomaticInputs(std::uint8_t inputs)
{
    bool changed = m_matrices.getVersion() != m_stampedVersion;
    if ((inputs & EAI_VIEWPORT) != 0)
    {
        const core::rect<std::int32_t> viewport = m_host.getCurrentViewport();
        // The |= does not short-circuit, so the viewport is read and recorded even when the
        // matrices have already forced a new stamp.
        changed |= viewport != m_stampedViewport;
        m_stampedViewport = viewport;
    }
    if ((inputs & EAI_POINT_SIZE) != 0)
    {
        const float pointSize = m_host.getPointSize();
        changed |= pointSize != m_stampedPointSize;
        m_stampedPointSize = pointSize;
    }
    if (!changed)
        return;
    ++m_stamp;
    m_stampedVersion = m_matrices.getVersion();
}

// Names the input outside the matrices that a parameter depends on. A type that yields 0 relies on
// the matrix version, which is compared on each draw; a new type that reads other state needs a
// flag here, or its uniform would go stale.
std::uint8_t CShaderParameterCommit::inputsOf(const SShaderParameterDef& definition)
{
    switch (definition.Type)
    {
    case ESPT_VIEWPORT:
    case ESPT_VIEWPORT_DIMENSIONS:
    case ESPT_VIEWPORT_DIMENSIONS_INVERSE:
        return EAI_VIEWPORT;
    case ESPT_POINT_SIZE:
        return EAI_POINT_SIZE;
    case ESPT_TIME:
        return EAI_CLOCK;
    default:
        return 0;
    }
}

void CShaderParameterCommit::commitChangedAutomatic(const IShader& program, const CVertexStreams* streams,
                                                    const std::uint8_t* attributeMap)
{
    // Returning before the fold leaves the world and the matrix version untouched for a program
    // that would not read them.
    if (program.getAutomaticParameterCount(ESS_STAGE0) == 0 && program.getAutomaticParameterCount(ESS_STAGE1) == 0)
    {
        return;
    }
    // The fold must precede the version test below. It raises the version, so the stamp moves and
    // the matrices are sent with the folded world.
    const bool folded = streams != nullptr && (streams->Flags & QuantizedFlags) != 0 &&
                        foldQuantizedPosition(streams, attributeMap);
    // A program whose values are current only needs the inputs it reads
    // looked at: a stamp moves whenever any looked-at input differs from
    // what was last seen, so a change seen by one program reaches the others.
    const bool current = program.getAutomaticStamp() == m_stamp;
    // A program that is behind gets everything looked at, so that the values sent and the values
    // recorded agree. Otherwise a new viewport could be sent unrecorded, then change back to the
    // recorded one unnoticed, and the program would keep the wrong value.
    const std::uint8_t inputs = current ? program.getAutomaticInputs() : std::uint8_t{EAI_ALL};
    // Most programs read only the matrices: no call to look at the rest.
    if ((inputs & (EAI_VIEWPORT | EAI_POINT_SIZE)) != 0)
        stampAutomaticInputs(inputs);
    else if (m_matrices.getVersion() != m_stampedVersion)
    {
        ++m_stamp;
        m_stampedVersion = m_matrices.getVersion();
    }
    // One changed input resends all of the program's automatic values, since the stamp does not
    // say which one moved. If nothing changed, only the clock is left to send.
    if (!current || program.getAutomaticStamp() != m_stamp)
        commitAllAutomatic(program);
    else if ((inputs & EAI_CLOCK) != 0)
        commitClocks(program);
    if (folded)
    {
        // The given world goes back so that the next object does not inherit this scale. Suppose
        // the version is 10: the fold makes it 11, which is stamped, and this call makes it 12, so
        // the next automatic commit sees a change and sends the unfolded matrices.
        m_matrices.setWorld(m_host.getGivenTransform(ETS_WORLD));
    }
}

// Sends each automatic parameter of both stages, and collects which outside inputs they read.
// Automatic parameters come first in a stage's definitions, so the count alone bounds the loop.
void CShaderParameterCommit::commitAllAutomatic(const IShader& program)
{
    std::uint8_t read = 0;
    for (std::uint8_t stage = ESS_STAGE0; stage <= ESS_STAGE1; ++stage)
    {
        const SShaderParameterDef* definitions = program.getParameterDefs(static_cast<E_SHADER_STAGE>(stage));
        const std::uint16_t count = program.getAutomaticParameterCount(static_cast<E_SHADER_STAGE>(stage));
        for (std::uint16_t i = 0; i < count; ++i)
        {
            const SShaderParameterDef& definition = definitions[i];
            // Most computed uniforms are matrices from the cache, which read
            // nothing but the matrices: sent here, without the general case.
            const auto type = static_cast<std::uint32_t>(definition.Type);
            // One unsigned comparison tests both ends of the range: a type just below
            // ESPT_MODEL_VIEW_MATRIX wraps to 0xFFFFFFFF and fails.
            if (type - ESPT_MODEL_VIEW_MATRIX <= ESPT_PROJECTION_MATRIX_INVERSE_TRANSPOSE - ESPT_MODEL_VIEW_MATRIX)
            {
                // The matrix parameter types and the derived slots must run in the same order:
                // ESPT_MODEL_VIEW_MATRIX + 2 gives slot 5, the model inverse.
                const auto slot = static_cast<E_SLOT>(CShaderMatrixCache::ES_MODEL_VIEW + (type - ESPT_MODEL_VIEW_MATRIX));
                sendMatrix(locationOf(definition), m_matrices.get(slot));
                continue;
            }
            read |= inputsOf(definition);
            commitAutomatic(definition);
        }
    }
    // Marks the program as current and stores the inputs it reads, so that later draws look at
    // those alone.
    program.setAutomaticStamp(m_stamp);
    program.setAutomaticInputs(read);
}

void CShaderParameterCommit::commitClocks(const IShader& program)
{
    // The clock moves on its own: it is sent on every draw.
    for (const E_SHADER_STAGE stage : {ESS_STAGE0, ESS_STAGE1})
    {
        const SShaderParameterDef* definitions = program.getParameterDefs(stage);
        const std::uint16_t count = program.getAutomaticParameterCount(stage);
        for (std::uint16_t i = 0; i < count; ++i)
        {
            if (definitions[i].Type == ESPT_TIME)
                commitAutomatic(definitions[i]);
        }
    }
}

void CShaderParameterCommit::commitAutomatic(const SShaderParameterDef& definition)
{
    const GLint location = locationOf(definition);
    switch (definition.Type)
    {
    case ESPT_POINT_SIZE:
        glUniform1f(location, m_host.getPointSize());
        break;
    case ESPT_MODEL_MATRIX:
        // The world, view and projection are sources and never go stale, so peek() is enough for
        // them. During a fold this is the folded world.
        sendMatrix(location, m_matrices.peek(CShaderMatrixCache::ES_WORLD));
        break;
    case ESPT_VIEW_MATRIX:
        sendMatrix(location, m_matrices.peek(CShaderMatrixCache::ES_VIEW));
        break;
    case ESPT_PROJECTION_MATRIX:
        sendMatrix(location, m_matrices.peek(CShaderMatrixCache::ES_PROJECTION));
        break;
    case ESPT_CAMERA_NEAR_AND_FAR:
        commitCameraNearFar(definition);
        break;
    case ESPT_EYE_POSITION:
    case ESPT_EYE_POSITION_OS:
    {
        // The translation of an inverse view matrix is the eye's place in the world; that of an
        // inverse model-view is its place in object space. With a folded world, the latter comes
        // out in the units of the stored positions.
        const Matrix& inverse =
            m_matrices.get(definition.Type == ESPT_EYE_POSITION ? CShaderMatrixCache::ES_VIEW_INVERSE
                                                                : CShaderMatrixCache::ES_MODEL_VIEW_INVERSE);
        if (definition.ValueType == ESPVT_FLOAT4)
        {
            glUniform4fv(location, 1, inverse.pointer() + 12);
        }
        else
        {
            glUniform3fv(location, 1, inverse.pointer() + 12);
        }
        break;
    }
    case ESPT_VIEWPORT:
    case ESPT_VIEWPORT_DIMENSIONS:
    case ESPT_VIEWPORT_DIMENSIONS_INVERSE:
        commitViewport(definition);
        break;
    case ESPT_TIME:
    {
        const std::uint32_t milliseconds = m_host.getTimeMilliseconds();
        if (definition.ValueType == ESPVT_FLOAT)
        {
            // Float uniforms get seconds and integer ones the raw milliseconds: 1500 is sent as
            // 1.5 or as 1500. The division is done in double and narrowed afterwards.
            glUniform1f(location, static_cast<float>(milliseconds / 1000.0));
        }
        else if (definition.ValueType == ESPVT_INT)
        {
            const auto value = static_cast<GLint>(milliseconds);
            glUniform1iv(location, 1, &value);
        }
        break;
    }
    default:
        if (definition.Type >= ESPT_MODEL_VIEW_MATRIX &&
            definition.Type <= ESPT_PROJECTION_MATRIX_INVERSE_TRANSPOSE)
        {
            const auto slot = static_cast<E_SLOT>(CShaderMatrixCache::ES_MODEL_VIEW +
                                                  (definition.Type - ESPT_MODEL_VIEW_MATRIX));
            sendMatrix(location, m_matrices.get(slot));
        }
        break;
    }
}

void CShaderParameterCommit::commitCameraNearFar(const SShaderParameterDef& definition)
{
    // Uses the projection as it was given, because the cache holds it after the driver's fix-up,
    // whose depth terms may not suit these formulas.
    const Matrix& p = m_host.getGivenTransform(ETS_PROJECTION);
    // Near 1 and far 5 give p[10] = 1.25 and p[14] = -1.25, so near is 1.25 / 1.25 = 1 and far is
    // 1.25 / 0.25 = 5. Without a far plane p[10] is 1 and the second division gives infinity,
    // which truncateToInt turns into the largest int.
    const float nearFar[2] = {-p[14] / p[10], -p[14] / (p[10] - 1.0f)};
    if (definition.ValueType == ESPVT_FLOAT2)
    {
        glUniform2fv(locationOf(definition), 1, nearFar);
    }
    else if (definition.ValueType == ESPVT_INT2)
    {
        const GLint truncated[2] = {truncateToInt(nearFar[0]), truncateToInt(nearFar[1])};
        glUniform2iv(locationOf(definition), 1, truncated);
    }
}

void CShaderParameterCommit::commitViewport(const SShaderParameterDef& definition)
{
    const core::rect<std::int32_t> viewport = m_host.getCurrentViewport();
    const GLint location = locationOf(definition);
    // The corners become origin and size: (10, 20) to (650, 500) gives {10, 20, 640, 480}.
    // Uniforms that want only the dimensions read from the third element on.
    const GLint ints[4] = {viewport.x0, viewport.y0, viewport.x1 - viewport.x0, viewport.y1 - viewport.y0};
    const GLfloat floats[4] = {float(ints[0]), float(ints[1]), float(ints[2]), float(ints[3])};
    // The full viewport needs a four-component uniform and the dimensions a two-component one. If
    // neither flag comes out true, nothing is sent.
    const bool isFloat = definition.Type == ESPT_VIEWPORT ? definition.ValueType == ESPVT_FLOAT4
                                                          : definition.ValueType == ESPVT_FLOAT2;
    const bool isInt = definition.Type == ESPT_VIEWPORT ? definition.ValueType == ESPVT_INT4
                                                        : definition.ValueType == ESPVT_INT2;
    if (definition.Type == ESPT_VIEWPORT_DIMENSIONS_INVERSE)
    {
        // The inverse is sent only as floats, since 1/640 would truncate to 0 in an integer.
        if (isFloat)
        {
            const GLfloat inverse[2] = {1.0f / floats[2], 1.0f / floats[3]};
            glUniform2fv(location, 1, inverse);
        }
    }
    else if (definition.Type == ESPT_VIEWPORT)
    {
        if (isFloat)
        {
            glUniform4fv(location, 1, floats);
        }
        else if (isInt)
        {
            glUniform4iv(location, 1, ints);
        }
    }
    else if (isFloat)
    {
        glUniform2fv(location, 1, floats + 2);
    }
    else if (isInt)
    {
        glUniform2iv(location, 1, ints + 2);
    }
}

} // namespace travik::video
