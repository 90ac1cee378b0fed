#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/video/CVertexStreams.h"

#include <cstdint>

namespace travik::video
{

// The matrices shaders read: view, world and projection as the driver was
// given them, and nineteen products, inverses and transposes derived from
// them. A derived slot is recomputed only when a shader asks for it after
// one of its sources changed (one dirty bit per derived slot), so a draw
// that reads none of them costs nothing.
class CShaderMatrixCache
{
public:
    using Matrix = core::CMatrix4<float>;

    // Products are written as CMatrix4 products: A x B applies B first.
    enum E_SLOT : std::uint8_t
    {
        ES_VIEW = 0,
        ES_WORLD,
        ES_PROJECTION,
        ES_MODEL_VIEW,                    // V x M
        ES_MODEL_VIEW_PROJECTION,         // P x V x M
        ES_MODEL_INVERSE,                 // M^-1
        ES_VIEW_INVERSE,                  // V^-1
        ES_VIEW_PROJECTION_INVERSE,       // (V x P)^-1, view times projection
        ES_MODEL_VIEW_INVERSE,            // (V x M)^-1
        ES_MODEL_VIEW_PROJECTION_INVERSE, // (P x V x M)^-1
        ES_MODEL_INVERSE_TRANSPOSE,       // the transposes of the five inverses
        ES_VIEW_INVERSE_TRANSPOSE,
        ES_VIEW_PROJECTION_INVERSE_TRANSPOSE,
        ES_MODEL_VIEW_INVERSE_TRANSPOSE,
        ES_MODEL_VIEW_PROJECTION_INVERSE_TRANSPOSE,
        ES_MODEL_TRANSPOSE,
        ES_VIEW_TRANSPOSE,
        ES_MODEL_VIEW_TRANSPOSE,
        ES_MODEL_VIEW_PROJECTION_TRANSPOSE,
        ES_PROJECTION_INVERSE,
        ES_PROJECTION_TRANSPOSE,
        ES_PROJECTION_INVERSE_TRANSPOSE,
        ES_COUNT
    };

    // The derived slots that depend on each source; bit n stands for slot n + 3.
    static constexpr std::uint32_t WorldDirtyMask = 0xDCE7;
    static constexpr std::uint32_t ViewDirtyMask = 0xEF7B;
    static constexpr std::uint32_t ProjectionDirtyMask = 0x78A52;

    static constexpr std::uint32_t getDirtyBit(E_SLOT slot) { return 1u << (slot - ES_MODEL_VIEW); }

    void setView(const Matrix& view);
    // Inline: objects drawn one after another each bring their own world.
    void setWorld(const Matrix& world)
    {
        m_slots[ES_WORLD] = world;
        m_dirty |= WorldDirtyMask;
        ++m_version;
    }
    // The projection after the driver's fix-up.
    void setProjection(const Matrix& projection);

    // The slot, recomputed first when stale. A source that cannot be
    // inverted leaves a plain inverse slot as it was; its transpose slot then
    // holds the transpose of that kept inverse.
    const Matrix& get(E_SLOT slot)
    {
        if (slot >= ES_MODEL_VIEW && (m_dirty & getDirtyBit(slot)) != 0)
            refresh(slot);
        return m_slots[slot];
    }
    // The model-view-projection slot, fresh. After a new world alone (the
    // common case: one object after another) its one product is made here,
    // without the general recomputation's dispatch.
    const Matrix& getModelViewProjection()
    {
        constexpr std::uint32_t bit = getDirtyBit(ES_MODEL_VIEW_PROJECTION);
        if ((m_dirty & bit) != 0 && !m_viewProjectionStale)
        {
            m_dirty &= ~bit;
            ++m_recomputeCount;
            multiplyModelViewProjection();
        }
        return get(ES_MODEL_VIEW_PROJECTION);
    }
    // The slot as it stands, stale or not.
    const Matrix& peek(E_SLOT slot) const { return m_slots[slot]; }

    // Moves a quantised position's scale and offset into the world slot, so
    // that the stored positions come out in world units.
    void foldScaleOffset(const CVertexStreams::SScaleOffset& record);

    std::uint32_t getDirtyBits() const { return m_dirty; }
    // Counts the changes of view, world and projection (folds included).
    std::uint64_t getVersion() const { return m_version; }
    // Counts the changes of view and projection alone: while it stands,
    // a new version means only the world moved.
    std::uint64_t getViewProjectionVersion() const { return m_viewProjectionVersion; }
    // How many slots were recomputed so far.
    std::uint32_t getRecomputeCount() const { return m_recomputeCount; }

private:
    // P x V x M from the kept P x V, as the product operator would make it
    // but without its temporary.
    void multiplyModelViewProjection()
    {
        const Matrix& world = m_slots[ES_WORLD];
        Matrix& product = m_slots[ES_MODEL_VIEW_PROJECTION];
        if (m_viewProjection.getIdentityFlag())
            product = world;
        else if (world.getIdentityFlag())
            product = m_viewProjection;
        else
            product.setbyproduct_nocheck(m_viewProjection, world);
    }
    // Clears the slot's dirty bit and recomputes it.
    void refresh(E_SLOT slot);
    void recompute(E_SLOT slot);
    void invertInto(E_SLOT slot, const Matrix& source);
    void transposeInto(E_SLOT slot, const Matrix& source);

    Matrix m_slots[ES_COUNT];
    // P x V, kept for the model-view-projection slot so that a new world
    // costs one product; stale after a new view or projection.
    Matrix m_viewProjection;
    bool m_viewProjectionStale = false;
    std::uint32_t m_dirty = 0;
    std::uint32_t m_recomputeCount = 0;
    std::uint64_t m_version = 0;
    std::uint64_t m_viewProjectionVersion = 0;
};

} // namespace travik::video
