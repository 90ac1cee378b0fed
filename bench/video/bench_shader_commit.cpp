// CPU per uniform commit of a typical lit, textured pass: the program's
// driver-computed matrices after a world change, its material values and the
// light's members, sent through the parameter commit; beside it a
// hand-written sequence of the same glUniform calls with the product
// computed inline, the least such a commit can cost. No GL context is
// current, so every GL call lands in the GL library's no-op entry and both
// sides measure only the CPU work around it.
#include "engine/core/InitializationSteps.h"
#include "engine/core/Timer.h"
#include "engine/video/CLight.h"
#include "engine/video/gles2/CShaderParameterCommit.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace
{

using namespace travik;
using namespace travik::video;
using Matrix = core::CMatrix4<float>;

class CBenchHost : public IShaderParameterCommitHost
{
public:
    void bindTexture(std::uint8_t, ITexture*) override { ++binds; }
    ITexture* getPlaceHolder(E_PLACEHOLDER_KIND, E_TEXTURE_TYPE) override { return nullptr; }
    float getPointSize() const override { return 1.0f; }
    core::rect<std::int32_t> getCurrentViewport() const override { return {0, 0, 800, 480}; }
    std::uint32_t getTimeMilliseconds() const override { return 2500; }
    const Matrix& getGivenTransform(E_TRANSFORMATION_STATE state) const override { return given[state]; }

    Matrix given[ETS_COUNT];
    std::uint64_t binds = 0;
};

// Locations 0.. in table order: model-view-projection, world, eye and time
// computed by the driver; diffuse colour, alpha reference, light position,
// light colour and fog colour bound; the diffuse texture in stage 1.
class CCommitBenchShader : public IShader
{
public:
    CCommitBenchShader()
    {
        const struct
        {
            E_SHADER_PARAMETER_TYPE type;
            E_SHADER_PARAMETER_VALUE_TYPE valueType;
        } stage0[] = {{ESPT_MODEL_VIEW_PROJECTION_MATRIX, ESPVT_FLOAT4X4},
                      {ESPT_MODEL_MATRIX, ESPVT_FLOAT4X4},
                      {ESPT_EYE_POSITION, ESPVT_FLOAT3},
                      {ESPT_TIME, ESPVT_FLOAT},
                      {ESPT_DIFFUSE_COLOR, ESPVT_FLOAT4},
                      {ESPT_ALPHA_REF, ESPVT_FLOAT},
                      {ESPT_LIGHT_POSITION, ESPVT_FLOAT4},
                      {ESPT_LIGHT_DIFFUSE_COLOR, ESPVT_FLOAT4},
                      {ESPT_FOG_COLOR, ESPVT_FLOAT4}};
        for (const auto& entry : stage0)
        {
            SShaderParameterDef def;
            def.Type = entry.type;
            def.ValueType = entry.valueType;
            def.Offset = static_cast<std::uint32_t>(m_stage0.size());
            m_stage0.push_back(def);
        }
        m_stage1[0].Type = ESPT_TEXTURE;
        m_stage1[0].ValueType = ESPVT_SAMPLER2D;
        m_stage1[0].Offset = static_cast<std::uint32_t>(m_stage0.size());
        setParameterDefs(ESS_STAGE0, m_stage0.data(), static_cast<std::uint16_t>(m_stage0.size()), 4);
        setParameterDefs(ESS_STAGE1, m_stage1, 1, 0);
    }
    void releaseDriverSpecificResources() override {}

private:
    std::vector<SShaderParameterDef> m_stage0;
    SShaderParameterDef m_stage1[1];
};

struct SPass
{
    SPass()
    {
        travik::init();
        shader = new CCommitBenchShader;
        const std::uint16_t diffuse =
            globals.addParameter("Diffuse", ESPT_DIFFUSE_COLOR, ESPVT_COLOR, 1, 0xFF);
        globals.setParameter(diffuse, 0u, SColor(200, 180, 160, 255));
        const std::uint16_t alpha = globals.addParameter("AlphaRef", ESPT_ALPHA_REF, ESPVT_FLOAT, 1, 0xFF);
        const std::uint16_t light = globals.addParameter("Light", ESPT_LIGHT, ESPVT_LIGHT, 1, 0);
        lamp = CLight::allocate();
        globals.setParameter(light, 0u, lamp);
        const std::uint16_t fog = globals.addParameter("Fog", ESPT_FOG_COLOR, ESPVT_COLORF, 1, 0xFF);
        const std::uint16_t texture = globals.addParameter("Texture", ESPT_TEXTURE, ESPVT_SAMPLER2D, 1, 0);
        bindings = {{4, diffuse}, {5, alpha}, {6, light}, {7, light}, {8, fog}, {0x8000, texture}};
        matrices.setView(Matrix().setTranslation({0.0f, 0.0f, 10.0f}));
        matrices.setProjection(Matrix().setScale({1.0f, 1.5f, 1.0f}));
    }
    ~SPass()
    {
        globals.clearParameters();
        travik::exit();
    }

    CGlobalMaterialParameterManager globals;
    boost::intrusive_ptr<CCommitBenchShader> shader;
    boost::intrusive_ptr<CLight> lamp;
    std::vector<SShaderParameterBinding> bindings;
    CShaderMatrixCache matrices;
    CBenchHost host;
    CShaderParameterCommit commit{matrices, host};
};

void BM_CommitTypicalPass(benchmark::State& state)
{
    SPass pass;
    Matrix world;
    float x = 0.0f;
    for (auto _ : state)
    {
        world.setTranslation({x += 0.001f, 0.0f, 0.0f});
        pass.matrices.setWorld(world);
        std::uint8_t unit = 0;
        pass.commit.commitBindings(*pass.shader, pass.globals, pass.bindings.data(),
                                   pass.bindings.data() + pass.bindings.size(), unit);
        pass.commit.commitAutomaticParameters(*pass.shader, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(pass.host.binds);
}
BENCHMARK(BM_CommitTypicalPass);

// The same uniforms with every value at hand: one product for the
// model-view-projection, the light read directly, colours converted inline.
void BM_HandWrittenUniforms(benchmark::State& state)
{
    SPass pass;
    const Matrix view = Matrix().setTranslation({0.0f, 0.0f, 10.0f});
    const Matrix viewProjection = Matrix().setScale({1.0f, 1.5f, 1.0f}) * view;
    const float eye[3] = {0.0f, 0.0f, -10.0f};
    const float diffuse[4] = {200 / 255.0f, 180 / 255.0f, 160 / 255.0f, 1.0f};
    const float fog[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Matrix world;
    float x = 0.0f;
    for (auto _ : state)
    {
        world.setTranslation({x += 0.001f, 0.0f, 0.0f});
        const Matrix mvp = viewProjection * world;
        glUniformMatrix4fv(0, 1, GL_FALSE, mvp.pointer());
        glUniformMatrix4fv(1, 1, GL_FALSE, world.pointer());
        glUniform3fv(2, 1, eye);
        glUniform1f(3, 2.5f);
        glUniform4fv(4, 1, diffuse);
        glUniform1f(5, 0.0f);
        const float* t = pass.lamp->getAbsoluteTransformation()->pointer();
        const float position[4] = {t[12], t[13], t[14], 1.0f};
        glUniform4fv(6, 1, position);
        glUniform4fv(7, 1, &pass.lamp->DiffuseColor.r);
        glUniform4fv(8, 1, fog);
        glUniform1i(9, 0);
    }
    benchmark::DoNotOptimize(world);
}
BENCHMARK(BM_HandWrittenUniforms);

} // namespace
