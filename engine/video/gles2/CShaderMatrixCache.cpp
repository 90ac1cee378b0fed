/*
 * Keeps the view, world and projection matrices and works out what derives from them only when it
 * is read. The setters and foldScaleOffset change a source, mark its dependent slots dirty and
 * move the version counters; a later get() of a dirty slot passes through refresh() to
 * recompute(). Some derived slots are built from others through get(), so one read can refresh a
 * short chain of them.
 */
#include "engine/video/gles2/CShaderMatrixCache.h"

namespace travik::video
{

void CShaderMatrixCache::setView(const Matrix& view)
{
    m_slots[ES_VIEW] = view;
    m_dirty |= ViewDirtyMask;
    m_viewProjectionStale = true;
    ++m_version;
    ++m_viewProjectionVersion;
}

void CShaderMatrixCache::setProjection(const Matrix& projection)
{
    m_slots[ES_PROJECTION] = projection;
    m_dirty |= ProjectionDirtyMask;
    m_viewProjectionStale = true;
    ++m_version;
    ++m_viewProjectionVersion;
}

void CShaderMatrixCache::refresh(E_SLOT slot)
{
    m_dirty &= ~getDirtyBit(slot);
    ++m_recomputeCount;
    recompute(slot);
}

void CShaderMatrixCache::foldScaleOffset(const CVertexStreams::SScaleOffset& record)
{
    ++m_version;
    Matrix& w = m_slots[ES_WORLD];
    const core::vector3d<float>& o = record.Offset;
    const core::vector3d<float>& s = record.Scale;
    // The result is world x offset x scale, so the translation must use the columns before they
    // are scaled. With an identity world, offset 10 and scale 2 in x, w[12] becomes 10 and w[0]
    // becomes 2, so a stored 3 lands on 16; scaling first would give 26.
    w[12] += o.x * w[0] + o.y * w[4] + o.z * w[8];
    w[13] += o.x * w[1] + o.y * w[5] + o.z * w[9];
    w[14] += o.x * w[2] + o.y * w[6] + o.z * w[10];
    const float scale[3] = {s.x, s.y, s.z};
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            w[4 * column + row] *= scale[column];
        }
    }
    m_dirty |= WorldDirtyMask;
}

void CShaderMatrixCache::recompute(E_SLOT slot)
{
    const Matrix& view = m_slots[ES_VIEW];
    const Matrix& world = m_slots[ES_WORLD];
    const Matrix& projection = m_slots[ES_PROJECTION];
    switch (slot)
    {
    case ES_MODEL_VIEW:
        m_slots[slot] = view * world;
        break;
    case ES_MODEL_VIEW_PROJECTION:
        if (m_viewProjectionStale)
        {
            m_viewProjectionStale = false;
            m_viewProjection = projection * view;
        }
        multiplyModelViewProjection();
        break;
    case ES_MODEL_INVERSE:
        invertInto(slot, world);
        break;
    case ES_VIEW_INVERSE:
        invertInto(slot, view);
        break;
    case ES_VIEW_PROJECTION_INVERSE:
        // View times projection is the reverse order of m_viewProjection, so that kept product
        // cannot be used here.
        invertInto(slot, view * projection);
        break;
    case ES_MODEL_VIEW_INVERSE:
        invertInto(slot, get(ES_MODEL_VIEW));
        break;
    case ES_MODEL_VIEW_PROJECTION_INVERSE:
        invertInto(slot, get(ES_MODEL_VIEW_PROJECTION));
        break;
    // Slot 13 minus (10 - 5) is slot 8, the model-view inverse. After a new world, reading slot 13
    // refreshes 8, which refreshes 3, and the recompute count rises by three. The two enum runs
    // must keep the same order.
    case ES_MODEL_INVERSE_TRANSPOSE:
    case ES_VIEW_INVERSE_TRANSPOSE:
    case ES_VIEW_PROJECTION_INVERSE_TRANSPOSE:
    case ES_MODEL_VIEW_INVERSE_TRANSPOSE:
    case ES_MODEL_VIEW_PROJECTION_INVERSE_TRANSPOSE:
        // Slots 10-14 are the transposes of slots 5-9.
        transposeInto(slot, get(static_cast<E_SLOT>(slot - (ES_MODEL_INVERSE_TRANSPOSE - ES_MODEL_INVERSE))));
        break;
    case ES_MODEL_TRANSPOSE:
        transposeInto(slot, world);
        break;
    case ES_VIEW_TRANSPOSE:
        transposeInto(slot, view);
        break;
    case ES_MODEL_VIEW_TRANSPOSE:
        transposeInto(slot, get(ES_MODEL_VIEW));
        break;
    case ES_MODEL_VIEW_PROJECTION_TRANSPOSE:
        transposeInto(slot, get(ES_MODEL_VIEW_PROJECTION));
        break;
    case ES_PROJECTION_INVERSE:
        invertInto(slot, projection);
        break;
    case ES_PROJECTION_TRANSPOSE:
        transposeInto(slot, projection);
        break;
    case ES_PROJECTION_INVERSE_TRANSPOSE:
        transposeInto(slot, get(ES_PROJECTION_INVERSE));
        break;
    default:
        break;
    }
}

void CShaderMatrixCache::invertInto(E_SLOT slot, const Matrix& source)
{
    // getInverse leaves the slot untouched when the source is singular.
    source.getInverse(m_slots[slot]);
}

void CShaderMatrixCache::transposeInto(E_SLOT slot, const Matrix& source)
{
    source.getTransposed(m_slots[slot]);
}

} // namespace travik::video
