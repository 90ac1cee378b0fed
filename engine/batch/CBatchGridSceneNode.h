/*
 * Culls a large batched mesh by testing whole grid cells before single segments. postCompile takes
 * the grid's origin and extent from the node's box, and build files pointers to the segments under
 * the cells their boxes cover. On registration the same getRange turns the view frustum's bounding
 * box into a range of cells, which are taken whole or classified against three frustum planes,
 * depending on the culling mode. The segments found are handed to the base node before
 * registerBatches is called. The cells depend on the axes, origin, extent and grid size, so a
 * change to these calls for build again.
 */
#pragma once

#include "engine/batch/CBatchSceneNode.h"
#include "engine/core/Printer.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/position2d.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace travik::scene
{

namespace grid_detail
{

inline float component(const core::vector3df& v, std::int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

inline void setComponent(core::vector3df& v, std::int32_t axis, float value)
{
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
}

// floor or ceil of a cell coordinate, clamped to [0, count]; NaN counts as 0.
inline std::uint32_t clampCell(double value, std::uint32_t count)
{
    if (!(value > 0.0))
    {
        return 0;
    }
    // The limit is checked before the cast because converting a double too large for the type is
    // undefined. With count 8, 7.9 gives 7 and 9.0 gives 8.
    return value >= static_cast<double>(count) ? count : static_cast<std::uint32_t>(value);
}

} // namespace grid_detail

// A batch scene node for very large meshes, such as a whole track: the
// mesh's segments are spread over a grid of cells laid over the node's box in
// the plane of two axes (the third is up). Each frame whole cells are tested
// against the view first: a cell outside is skipped, a cell inside gives all
// its segments untested, and only the segments of cut cells are tested one by
// one. A segment lies in every cell its box overlaps; the tick stamp keeps it
// from entering a visible list twice.
template <class BaseNode, class Mesh> class CBatchGridSceneNodeTmpl : public BaseNode
{
public:
    using SSegment = typename Mesh::SSegment;
    using Cell = std::vector<SSegment*>;

    // Sizes read from attributes beyond this many cells are refused.
    static constexpr std::int64_t MaxCells = std::int64_t{1} << 22;

    // Up axis 3 leaves the grid unbuilt until postCompile.
    CBatchGridSceneNodeTmpl(const core::dimension2d<std::uint32_t>& size, std::uint32_t upAxis, std::int32_t id,
                            const boost::intrusive_ptr<Mesh>& mesh)
        : BaseNode(id, mesh), GridWidth(size.width), GridHeight(size.height)
    {
        if (upAxis != 3)
        {
            UpAxis = static_cast<std::int32_t>(upAxis);
            setAxes();
            // Origin and extent are still 0 here, so cellBound sends every box to cell 0;
            // postCompile files the segments again once the extent is known.
            build();
        }
        this->setAutomaticCulling(EAC_FRUSTUM_BOX);
    }

    E_SCENE_NODE_TYPE getType() const override { return ESNT_BATCH_GRID; }

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override
    {
        BaseNode::serializeAttributes(out, options);
        out->addInt("UpAxis", UpAxis, false);
        out->addInt("GridWidth", static_cast<std::int32_t>(GridWidth), false);
        out->addInt("GridHeight", static_cast<std::int32_t>(GridHeight), false);
    }

    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override
    {
        BaseNode::deserializeAttributes(in, options);
        const std::int32_t up = in->getInt("UpAxis");
        // The axis is applied before the size is checked, so it stays changed even when the size
        // is refused.
        if (up != UpAxis)
        {
            UpAxis = up;
            setAxes();
            build();
        }
        const std::int32_t width = in->getInt("GridWidth");
        const std::int32_t height = in->getInt("GridHeight");
        // The product is formed in 64 bits, as 65536 x 65536 would not fit in 32. 2048 x 2048 is
        // exactly the limit and passes.
        if (width < 0 || height < 0 || std::int64_t{width} * height > MaxCells)
        {
            os::Printer::log("CBatchGridSceneNode", "grid size out of range, kept the current one", ELL_ERROR);
            return;
        }
        if (static_cast<std::uint32_t>(width) != GridWidth || static_cast<std::uint32_t>(height) != GridHeight)
        {
            GridWidth = width;
            GridHeight = height;
            // build sizes the vector only when it is empty, so the old cells have to go first or
            // the new indices would not match its length.
            Cells.clear();
            build();
        }
    }

    // The cells [first, end) that a box covers along the two grid axes.
    void getRange(const core::aabbox3d<float>& box, core::position2d<std::uint32_t>& first,
                  core::position2d<std::uint32_t>& end) const
    {
        // Lower bounds round down and upper bounds round up, so end is exclusive. With origin 0,
        // extent 100 and 10 cells, a box from 12 to 35 gives 1.2, rounded to 1, and 3.5, rounded
        // to 4: cells 1, 2 and 3.
        first.x = cellBound(box.minEdge, 0, false);
        first.y = cellBound(box.minEdge, 1, false);
        end.x = cellBound(box.maxEdge, 0, true);
        end.y = cellBound(box.maxEdge, 1, true);
    }

    // Spreads the segments over the cells.
    void build()
    {
        if (this->Mesh == nullptr || this->Mesh->getBatchCount() == 0)
        {
            return;
        }
        if (!Cells.empty())
        {
            for (Cell& cell : Cells)
            {
                cell.clear();
            }
        }
        else
        {
            Cells.resize(std::size_t{GridWidth} * GridHeight);
        }
        this->getBoundingBox();
        const std::uint32_t count = this->Mesh->getSegmentCount();
        for (std::uint32_t position = 0; position < count; ++position)
        {
            SSegment& segment = this->Mesh->getSegmentAt(position);
            if (segment.BoundingBox == nullptr)
            {
                continue;
            }
            core::position2d<std::uint32_t> first;
            core::position2d<std::uint32_t> end;
            getRange(*segment.BoundingBox, first, end);
            for (std::uint32_t u = first.x; u < end.x; ++u)
            {
                for (std::uint32_t v = first.y; v < end.y; ++v)
                {
                    // With GridHeight 8, u = 2 and v = 3 give index 2 x 8 + 3 = 19. The cells keep
                    // bare pointers, so the mesh's segments must stay in place until the next
                    // build.
                    Cells[std::size_t{u} * GridHeight + v].push_back(&segment);
                }
            }
        }
    }

    void postCompile() override
    {
        BaseNode::postCompile();
        const core::aabbox3d<float>& box = this->getBoundingBox();
        // The box is read after the base class's postCompile, and origin and extent are set before
        // build, because cellBound maps each segment through them.
        GridOrigin[0] = grid_detail::component(box.minEdge, AxisU);
        GridOrigin[1] = grid_detail::component(box.minEdge, AxisV);
        GridExtent[0] = grid_detail::component(box.maxEdge, AxisU) - GridOrigin[0];
        GridExtent[1] = grid_detail::component(box.maxEdge, AxisV) - GridOrigin[1];
        build();
    }

    // Returns true on every path. The visible segments are cleared before the culling checks, so a
    // culled node keeps none from an earlier call.
    bool onRegisterSceneNode() override
    {
        if ((this->getFlags() & ISceneNode::ESNF_VISIBLE) == 0 || Cells.empty() || !this->hasBatchStates())
        {
            return true;
        }
        this->preRegisterSceneNode();
        this->clearVisibleSegments();
        ISceneManager* manager = this->getSceneManager();
        // Casting a null manager gives null, so the null check can wait for the combined test
        // below.
        auto* engineManager = dynamic_cast<CSceneManager*>(manager);
        if (manager == nullptr || (engineManager != nullptr && !engineManager->isCullingEnabled()) ||
            manager->isCulled(this) || manager->getActiveCamera() == nullptr)
        {
            return true;
        }
        if (engineManager != nullptr)
        {
            // A CSceneManager that gets this far had culling enabled, as the test above returned
            // otherwise, so setting it to true after registerBatches restores the state found.
            engineManager->setCullingEnabled(false);
        }
        const SViewFrustum& frustum = *manager->getActiveCamera()->getViewFrustum();
        core::position2d<std::uint32_t> first;
        core::position2d<std::uint32_t> end;
        // Cells beyond the frustum's bounding box are not visited. Along an axis with extent, a
        // frustum wholly to one side of the grid clamps to an empty range.
        getRange(frustum.boundingBox, first, end);
        switch (this->SegmentAutomaticCulling)
        {
        case batch_culling::Off:
        case batch_culling::Box:
        case batch_culling::FrustumSphere:
            addAllCells(first, end);
            break;
        case batch_culling::FrustumBox:
            addVisibleCells(frustum, first, end, SFrustumBoxIntersector{&frustum});
            break;
        case batch_culling::FrustumBox3:
            addVisibleCells(frustum, first, end, SFrustumBoxIntersector3{&frustum});
            break;
        default:
            break;
        }
        this->registerBatches();
        if (engineManager != nullptr)
        {
            engineManager->setCullingEnabled(true);
        }
        return true;
    }

    // Classifies the cells of each row against the far, left and right
    // planes (rewritten into cell units once) and adds the segments of the
    // cells in view; the segments of cut cells pass the intersector first.
    template <class Intersector>
    void addVisibleCells(const SViewFrustum& frustum, const core::position2d<std::uint32_t>& first,
                         const core::position2d<std::uint32_t>& end, const Intersector& intersector)
    {
        // Copied because they are rescaled below. No other plane is tested per cell, so the
        // segments of an inside cell are added without a check against the rest of the frustum.
        core::plane3d<float> planes[3] = {frustum.planes[SViewFrustum::VF_FAR_PLANE],
                                          frustum.planes[SViewFrustum::VF_LEFT_PLANE],
                                          frustum.planes[SViewFrustum::VF_RIGHT_PLANE]};
        const float cellU = GridWidth != 0 ? GridExtent[0] / static_cast<float>(GridWidth) : 0.0f;
        const float cellV = GridHeight != 0 ? GridExtent[1] / static_cast<float>(GridHeight) : 0.0f;
        // Writing a position as origin + cell x size moves the origin into d and the size into the
        // normal. With a U normal of 1, d = -60, origin -100 and cell size 50, d becomes -160 and
        // the normal 50. Cell edge 3 lies at position 50: 150 - 160 = -10, the same as 50 - 60.
        for (core::plane3d<float>& plane : planes)
        {
            const float nu = grid_detail::component(plane.normal, AxisU);
            const float nv = grid_detail::component(plane.normal, AxisV);
            plane.d += nu * GridOrigin[0] + nv * GridOrigin[1];
            grid_detail::setComponent(plane.normal, AxisU, nu * cellU);
            grid_detail::setComponent(plane.normal, AxisV, nv * cellV);
        }
        const core::aabbox3d<float>& box = this->getBoundingBox();
        core::aabbox3d<float> cell;
        // UpAxis may still be 3, which names no component, so the axis is derived from the grid
        // axes. The up edges keep the box's units, since the planes are rescaled only along U and
        // V.
        const std::int32_t up = upAxis();
        grid_detail::setComponent(cell.minEdge, up, grid_detail::component(box.minEdge, up));
        grid_detail::setComponent(cell.maxEdge, up, grid_detail::component(box.maxEdge, up));
        const std::uint32_t tick = os::Timer::getTickCount();
        for (std::uint32_t u = first.x; u < end.x; ++u)
        {
            grid_detail::setComponent(cell.minEdge, AxisU, static_cast<float>(u));
            grid_detail::setComponent(cell.maxEdge, AxisU, static_cast<float>(u + 1));
            bool seen = false;
            for (std::uint32_t v = first.y; v < end.y; ++v)
            {
                grid_detail::setComponent(cell.minEdge, AxisV, static_cast<float>(v));
                grid_detail::setComponent(cell.maxEdge, AxisV, static_cast<float>(v + 1));
                const ECellClass kind = classify(planes, cell);
                if (kind == ECC_OUTSIDE)
                {
                    if (seen)
                    {
                        // For a fixed u, the cells not outside one plane form an unbroken run
                        // along v, and so does the overlap of three such runs. Once a row has left
                        // the view it cannot enter it again.
                        break;
                    }
                    continue;
                }
                seen = true;
                for (SSegment* segment : Cells[std::size_t{u} * GridHeight + v])
                {
                    // A segment already stamped through an earlier cell is skipped. One that
                    // failed the intersector was not passed on with the tick, so it is tried again
                    // in the next cell that holds it.
                    if (segment->LastVisibleTick == tick || !this->isSegmentVisible(*segment))
                    {
                        continue;
                    }
                    if (kind == ECC_CUT && !intersector(*segment->BoundingBox))
                    {
                        continue;
                    }
                    this->addVisibleSegment(*segment, tick);
                }
            }
        }
    }

    std::uint32_t getGridWidth() const { return GridWidth; }
    std::uint32_t getGridHeight() const { return GridHeight; }
    std::int32_t getUpAxis() const { return UpAxis; }
    std::int32_t getAxisU() const { return AxisU; }
    std::int32_t getAxisV() const { return AxisV; }
    const float* getGridOrigin() const { return GridOrigin; }
    const float* getGridExtent() const { return GridExtent; }
    // Empty until the grid is built.
    const std::vector<Cell>& getCells() const { return Cells; }

protected:
    enum ECellClass
    {
        ECC_OUTSIDE,
        ECC_CUT,
        ECC_INSIDE
    };

    // Compares the corners with the smallest and the largest plane value; a positive value is
    // outside. With normal (1, 0, 0) and d = -5, a cell from x = 4 to 6 gives -1 and 1 and is cut,
    // while one from 2 to 4 gives -3 and -1 and lies inside that plane.
    static ECellClass classify(const core::plane3d<float> (&planes)[3], const core::aabbox3d<float>& cell)
    {
        ECellClass kind = ECC_INSIDE;
        for (const core::plane3d<float>& plane : planes)
        {
            const core::vector3df& n = plane.normal;
            const core::vector3df nearest(n.x >= 0.0f ? cell.minEdge.x : cell.maxEdge.x,
                                          n.y >= 0.0f ? cell.minEdge.y : cell.maxEdge.y,
                                          n.z >= 0.0f ? cell.minEdge.z : cell.maxEdge.z);
            if (n.dotProduct(nearest) + plane.d > 0.0f)
            {
                return ECC_OUTSIDE;
            }
            const core::vector3df farthest(n.x >= 0.0f ? cell.maxEdge.x : cell.minEdge.x,
                                           n.y >= 0.0f ? cell.maxEdge.y : cell.minEdge.y,
                                           n.z >= 0.0f ? cell.maxEdge.z : cell.minEdge.z);
            if (n.dotProduct(farthest) + plane.d > 0.0f)
            {
                // The loop goes on, because a later plane can still put the whole cell outside.
                kind = ECC_CUT;
            }
        }
        return kind;
    }

    void addAllCells(const core::position2d<std::uint32_t>& first, const core::position2d<std::uint32_t>& end)
    {
        const std::uint32_t tick = os::Timer::getTickCount();
        for (std::uint32_t u = first.x; u < end.x; ++u)
        {
            for (std::uint32_t v = first.y; v < end.y; ++v)
            {
                for (SSegment* segment : Cells[std::size_t{u} * GridHeight + v])
                {
                    this->addVisibleSegment(*segment, tick);
                }
            }
        }
    }

    // An axis without extent is one cell wide: every box falls into cell 0.
    std::uint32_t cellBound(const core::vector3df& corner, int axis, bool upper) const
    {
        const std::uint32_t count = axis == 0 ? GridWidth : GridHeight;
        const float extent = GridExtent[axis];
        // Written as a negation so that a NaN extent also takes this branch. The range is then [0,
        // 1), or the empty [0, 0) when the grid has no cells along this axis.
        if (!(extent > 0.0f))
        {
            return upper ? (count != 0 ? 1u : 0u) : 0u;
        }
        const double cell = (static_cast<double>(grid_detail::component(corner, axis == 0 ? AxisU : AxisV)) -
                             GridOrigin[axis]) *
                            count / extent;
        return grid_detail::clampCell(upper ? std::ceil(cell) : std::floor(cell), count);
    }

    // The axis that is neither grid axis.
    std::int32_t upAxis() const { return 3 - AxisU - AxisV; }

    void setAxes()
    {
        switch (UpAxis)
        {
        case 0:
            AxisU = 1;
            AxisV = 2;
            break;
        case 1:
            AxisU = 0;
            AxisV = 2;
            break;
        case 2:
            AxisU = 0;
            AxisV = 1;
            break;
        // Any other value keeps the current axes, which start as 0 and 2.
        default:
            break;
        }
    }

    std::uint32_t GridWidth;
    std::uint32_t GridHeight;
    std::int32_t UpAxis = 3;
    std::int32_t AxisU = 0;
    std::int32_t AxisV = 2;
    float GridOrigin[2] = {0.0f, 0.0f};
    float GridExtent[2] = {0.0f, 0.0f};
    std::vector<Cell> Cells;
};

using CBatchGridSceneNode = CBatchGridSceneNodeTmpl<CBatchSceneNode, CBatchMesh>;

} // namespace travik::scene
