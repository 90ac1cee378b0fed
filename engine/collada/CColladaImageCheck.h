#pragma once

#include "engine/collada/CImageView.h"
#include "engine/collada/SColladaMaterialRecords.h"
#include "engine/collada/SColladaMeshRecords.h"
#include "engine/collada/SColladaRecords.h"

namespace travik::collada
{

// The one pass over a freshly relocated database image that runs before any
// run-time value is derived from it: every reference and every count-sized
// array the system reads lies inside the image (or its companion), every
// string ends inside it, counts are not negative, node trees are finite, and
// file names taken from the image are data names. The first fault found is
// logged at error level and the image is refused.
class CColladaImageCheck
{
public:
    explicit CColladaImageCheck(const res::File& container) : m_file(container) {}

    // The root record when the whole image passes, else null.
    const SCollada* run();

    // The elements of a parameter value: the first dimension when it has
    // dimensions, else one; 0 when the dimensions cannot be read.
    static std::uint32_t elementCount(const CImageView& file, bool hasDimensions,
                                      Ref<std::uint32_t> dimensions);

private:
    bool fail(const char* what, const char* detail = nullptr) const;
    bool text(String ref, const char* what) const;
    bool dataName(String ref, const char* what) const;
    template <class T> bool vector(const Vector<T>& v, const char* what) const;
    template <class T> bool ids(const Vector<T>& v, const char* what) const;
    bool animations(const SCollada& root) const;
    bool segments(const SCollada& root) const;
    bool keyBlocks(const SCollada& root, const Vector<SAnimationSegment>& table) const;
    bool parameterValue(std::int32_t type, bool hasDimensions, Ref<std::uint32_t> dimensions,
                        Ref<std::uint32_t> value, const char* what) const;
    bool effects(const SCollada& root) const;
    // Techniques, passes and bindings of an effect's two rendering profiles,
    // and the stream bindings of material bindings.
    template <class Pass> bool techniques(const Vector<STechnique>& techniques) const;
    bool passFiles(const SPassGLES2& pass) const;
    bool passFiles(const SPassGLES& pass) const { return true; }
    template <class Binding> bool bindings(const Vector<Binding>& v) const;
    bool attributeBindings(const SInstanceMaterial& binding) const;
    bool materials(const SCollada& root) const;
    bool controllers(const SCollada& root) const;
    bool skin(const SController& controller) const;
    bool geometries(const SCollada& root) const;
    bool mesh(const SMesh& m) const;
    bool interleavedSources(const SInterleavedVertices& v, std::uint32_t vertexCount,
                            std::uint32_t& sourceCount) const;
    bool meshBuffer(const SMeshBuffer& buffer, const SMesh& m, std::uint32_t sourceCount,
                    std::uint32_t vertexCount) const;
    bool emitters(const SCollada& root) const;
    template <class Emitter, class Render>
    bool meshEmitters(const Vector<Emitter>& emitters, std::int32_t meshFromNode) const;
    bool instance(const SInstanceEntry& entry) const;
    bool instanceMaterials(const SInstance& head) const;
    bool node(const SNode& n) const;
    bool visualScenes(const SCollada& root) const;
    bool sceneEntries(const SCollada& root) const;

    CImageView m_file;
};

} // namespace travik::collada
