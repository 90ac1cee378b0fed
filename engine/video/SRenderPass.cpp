/*
 * Writes a render pass to an attribute tree and reads its render states back; the shader is
 * written only on request and is not read.
 */
#include "engine/video/SRenderPass.h"

#include "engine/io/IAttributes.h"

namespace travik::video
{

void SRenderPass::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    if (options && (options->Flags & WriteShaderOption) && Shader)
    {
        out->push("Shader");
        Shader->serializeAttributes(out);
        out->pop();
    }
    out->push("Render States");
    RenderState.serializeAttributes(out);
    out->pop();
}

void SRenderPass::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    in->push("Render States");
    detail::renderpass::SRenderState state;
    state.deserializeAttributes(in);
    // Replaces the whole state, so no earlier value survives, and both dirty marks must follow.
    RenderState = state;
    RenderStateDirty = 1;
    HashCodeDirty = 1;
    in->pop();
}

} // namespace travik::video
