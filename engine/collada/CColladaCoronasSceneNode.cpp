/*
 * Draws a camera-facing glow quad whose four corners are rebuilt in world space on each render.
 * Construction fills in the parts that stay fixed, texture coordinates and colour, and sets up the
 * vertex streams over the corner array. At registration the node asks its callback whether it is
 * hidden, and if not queues itself with a non-null render data marker. The render step then takes
 * the camera's matrices, finds the screen's axes, places and spins the corners, and draws them
 * with the depth test forced open.
 */
#include "engine/collada/CColladaCoronasSceneNode.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/core/Printer.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace travik::collada
{
namespace
{

using core::vector3df;

// These four attributes are the members of SVertex; a change to one needs a change to the other.
constexpr std::uint32_t QuadAttributes = (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) |
                                         (1u << video::EVA_NORMAL) | (1u << video::EVA_COLOR0);

vector3df toUnitLength(vector3df v)
{
    // A zero vector comes back unchanged, which avoids a division by zero when, for example, the
    // camera sits on its own target.
    const float length = v.getLength();
    return length == 0.0f ? v : v * (1.0f / length);
}

// The matrix's inverse, or the identity when it has none.
core::matrix4 inverseOrIdentity(const core::matrix4& m)
{
    core::matrix4 inverse(core::matrix4::EM4_NOTHING);
    return m.getInverse(inverse) ? inverse : core::matrix4();
}

// v turned about the unit axis by the quaternion (axis sin(a / 2), cos(a / 2)).
vector3df rotate(const vector3df& v, const vector3df& axis, float angle)
{
    // Expands the quaternion product to v + 2w(q x v) + 2q x (q x v). Turning (1, 0, 0) about (0,
    // 0, 1) by 90 degrees gives t = (0, 1.414, 0), then (1, 0, 0) + (0, 1, 0) + (-1, 0, 0) = (0,
    // 1, 0). The axis must have unit length, or the result is also scaled.
    const vector3df q = axis * std::sin(angle / 2.0f);
    const float w = std::cos(angle / 2.0f);
    const vector3df t = q.crossProduct(v) * 2.0f;
    return v + t * w + q.crossProduct(t);
}

} // namespace

CCoronasSceneNode::CCoronasSceneNode(const CColladaDatabase& database, video::IVideoDriver* driver,
                                     const SCoronas* record, CRootSceneNode* root)
    : scene::ISceneNode(-1, vector3df(0, 0, 0), core::quaternion(), vector3df(1, 1, 1)), m_root(root)
{
    declareBaseTransform(typeid(CCoronasSceneNode));
    if (record)
    {
        SCoronasFields fields;
        // The record keeps these fields as raw storage, so they are copied out rather than read
        // through a cast; the size assertion in the header keeps the two layouts the same length.
        std::memcpy(&fields, record->fields, sizeof(fields));
        if (const CResFile* file = database.getResFile())
        {
            setName(file->getString(fields.name));
        }
        m_rotationSpeed = fields.rotationSpeed;
        m_rotationOffset = fields.rotationOffset;
        m_extra[0] = fields.extra[0];
        m_extra[1] = fields.extra[1];
        m_flag = fields.flag != 0;
        m_size = core::dimension2d<float>(fields.width, fields.height);
    }
    initVertices(driver, video::SColor(255, 255, 255, 255));
}

CCoronasSceneNode::CCoronasSceneNode(video::IVideoDriver* driver, std::int32_t id, const vector3df& position,
                                     const boost::intrusive_ptr<video::CMaterial>& material,
                                     const core::dimension2d<float>& size, video::SColor color)
    : scene::ISceneNode(id, position, core::quaternion(), vector3df(1, 1, 1)), m_size(size), m_material(material)
{
    declareBaseTransform(typeid(CCoronasSceneNode));
    initVertices(driver, color);
}

CCoronasSceneNode::~CCoronasSceneNode()
{
    m_vertexStreams = nullptr;
    m_material = nullptr;
}

void CCoronasSceneNode::initVertices(video::IVideoDriver* driver, video::SColor color)
{
    for (SVertex& vertex : m_vertices)
    {
        vertex = SVertex{};
    }
    // The order matches the corners built in render: right bottom, right top, left bottom, left
    // top, before any spin. So u is 1 on the right and v is 1 at the bottom.
    static constexpr float TexCoords[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].texCoord[0] = TexCoords[i][0];
        m_vertices[i].texCoord[1] = TexCoords[i][1];
        m_vertices[i].color = color;
    }
    // Without a driver the streams stay null; render still places the corners but skips the draw.
    if (!driver)
    {
        return;
    }
    m_vertexStreams = video::CVertexStreams::allocate(1, QuadAttributes);
    const boost::intrusive_ptr<video::IBuffer> buffer =
        driver->createBuffer(video::EBT_VERTEX, video::EBU_CLIENT_ONLY, sizeof(m_vertices), m_vertices, false);
    m_vertexStreams->setupStreams(buffer, QuadAttributes);
    m_vertexStreams->VertexCount = 4;
}

void CCoronasSceneNode::setSize(const core::dimension2d<float>& size)
{
    m_size.width = size.width == 0.0f ? 1.0f : size.width;
    m_size.height = size.height == 0.0f ? 1.0f : size.height;
}

bool CCoronasSceneNode::isBlocked() const
{
    if (!isBlockedCallback)
    {
        return false;
    }
    scene::ISceneManager* manager = getSceneManager();
    scene::ICameraSceneNode* camera = manager ? manager->getActiveCamera() : nullptr;
    // With no active camera the tested line ends at the world origin.
    const vector3df end = camera ? camera->getAbsolutePosition() : vector3df(0, 0, 0);
    return isBlockedCallback(core::line3d<float>(getAbsolutePosition(), end));
}

bool CCoronasSceneNode::onRegisterSceneNode()
{
    scene::ISceneManager* manager = getSceneManager();
    if (manager && !isBlocked())
    {
        // The pointer value 1 is only a marker: render tests it against null and never follows it.
        manager->registerNodeForRendering(this, m_material, reinterpret_cast<void*>(1), scene::ESNRP_AUTOMATIC,
                                          nullptr, 0x7FFFFFFF);
    }
    return true;
}

void CCoronasSceneNode::render(void* renderData)
{
    scene::ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager ? manager->getVideoDriver() : nullptr;
    scene::ICameraSceneNode* camera = manager ? manager->getActiveCamera() : nullptr;
    if (!driver || !camera)
    {
        return;
    }
    const core::matrix4 projection = driver->getTransform(video::ETS_PROJECTION);
    const core::matrix4 view = driver->getTransform(video::ETS_VIEW);
    // Undoes the projection first and the view second, the reverse of the product applied to the
    // position below.
    const core::matrix4 unproject = inverseOrIdentity(view) * inverseOrIdentity(projection);

    const vector3df eye = camera->getAbsolutePosition();
    // Points from the target back to the eye, so it faces the viewer. It serves as the quad's
    // normal and as the axis of its spin.
    const vector3df n = toUnitLength(eye - camera->getTarget());
    for (SVertex& vertex : m_vertices)
    {
        vertex.normal[0] = n.x;
        vertex.normal[1] = n.y;
        vertex.normal[2] = n.z;
    }

    // The screen's axes in world space.
    const auto unprojected = [&](float x, float y, float z) {
        vector3df point(x, y, z);
        unproject.transformVect(point);
        return point;
    };
    const vector3df origin = unprojected(0, 0, 0);
    const vector3df right = toUnitLength(unprojected(1, 0, 0) - origin);
    const vector3df up = toUnitLength(unprojected(0, 1, 0) - origin);

    const vector3df position = getAbsolutePosition();
    vector3df screen = position;
    (projection * view).transformVect(screen);
    // The depth handed to unprojected is 0 however far away the node is, and the corner offsets
    // use the size undivided, so distance does not scale the quad. Subtracting n moves the centre
    // one unit along the viewing direction.
    const vector3df centre = unprojected(2.0f * screen.x / screen.z, 2.0f * screen.y / screen.z, 0) - n;

    const double distance = std::sqrt(double(position.x - eye.x) * double(position.x - eye.x) +
                                      double(position.y - eye.y) * double(position.y - eye.y) +
                                      double(position.z - eye.z) * double(position.z - eye.z));
    // The spin follows distance, not time: at speed 1 and offset 0, a viewer 25 units away gives
    // 0.5 * pi, a quarter turn, and 100 units gives a full one. A viewer who keeps the same
    // distance sees no spin.
    const float angle = m_rotationOffset + static_cast<float>(distance / 50.0) * 3.1415927f * m_rotationSpeed;
    if (os::Printer::getLogLevel() <= ELL_INFORMATION)
    {
        // A huge angle prints long; the text is cut to the buffer.
        char text[32];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(angle));
        // One byte longer than the text, to leave room for the newline beside the terminator.
        char line[sizeof(text) + 1];
        std::snprintf(line, sizeof(line), "%s\n", text);
        os::Printer::log(line, ELL_INFORMATION);
    }

    // The sign is dropped, so angles of -0.5 and 0.5 turn the quad the same way.
    const float turn = std::fabs(angle);
    // These are offsets from the centre, so the whole quad spans four times the size: a width of 3
    // puts the corners 6 units to either side, 12 across.
    const vector3df across = rotate(right * (2.0f * m_size.width), n, turn);
    const vector3df along = rotate(up * (2.0f * m_size.height), n, turn);
    // Strip order: the triangles 0 1 2 and 1 2 3 share the diagonal from corner 1 to corner 2.
    // Another order would fold the quad.
    const vector3df corners[4] = {centre + across - along, centre + across + along, centre - across - along,
                                  centre - across + along};
    for (int i = 0; i < 4; ++i)
    {
        m_vertices[i].position[0] = corners[i].x;
        m_vertices[i].position[1] = corners[i].y;
        m_vertices[i].position[2] = corners[i].z;
    }
    if (!renderData || !m_vertexStreams)
    {
        return;
    }

    // Saved so that the always-pass test, which lets the glow show through nearer geometry, does
    // not carry over to later draws.
    const video::E_COMPARE_FUNC depth = driver->getDepthFunc();
    // The corners are already in world space, so the world transform has to be the identity.
    driver->setTransform(video::ETS_WORLD, core::matrix4());
    driver->setMaterial(m_material, m_material ? m_material->getTechnique() : 255, nullptr);
    driver->setDepthFunc(video::ECF_ALWAYS);
    video::CPrimitiveStream primitives;
    primitives.Offset = 0;
    primitives.IndexCount = 4;
    primitives.VertexStart = 0;
    primitives.VertexEnd = 4;
    primitives.IndexType = static_cast<video::E_INDEX_TYPE>(255);
    primitives.PrimitiveType = video::EPT_TRIANGLE_STRIP;
    driver->draw(*m_vertexStreams, primitives, nullptr, nullptr);
    driver->setDepthFunc(depth);
}

void CCoronasSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    if (!out)
    {
        return;
    }
    out->addFloat("Width", m_size.width, false);
    out->addFloat("Height", m_size.height, false);
    out->addColor("VColor", m_vertices[0].color, false);
}

void CCoronasSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (!in)
    {
        return;
    }
    const float width = in->getFloat("Width");
    const float height = in->getFloat("Height");
    m_vertices[0].color = in->getColor("VColor");
    // Going through setSize turns a stored 0 into 1.
    setSize(core::dimension2d<float>(width, height));
}

} // namespace travik::collada
