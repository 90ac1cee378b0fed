/*
 * Collects stateless helpers around the scene graph: texture dumps, walks over node trees, mesh,
 * material and texture changes, colour, angle and time conversions, and simple shapes, plus the
 * Spinner's motion. Changes to a mesh reach it either through GetMeshFromNode, which settles on
 * one mesh node, or through forEachInTree with helperMeshOf, which covers a whole subtree. The
 * tree walks use explicit stacks, so a deep scene does not exhaust the call stack. The helpers
 * share one mutable list, line3DsToDisplay: Draw3DLine fills it and Draw3DLines draws and empties
 * it, so lines have to be queued before that call. Most entry points accept null and then do
 * nothing or return an empty result.
 */
#include "game/level/SceneHelper.h"

#include "engine/core/Printer.h"
#include "engine/core/math/triangle3d.h"
#include "engine/io/CWriteFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ITriangleSelector.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/CLight.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/ITexture.h"
#include "engine/video/SRenderPass.h"
#include "game/base/GameFolders.h"
#include "game/base/Utf8.h"

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace
{

constexpr float TwoPi = 6.2831855f;

struct STypeName
{
    std::uint32_t code;
    const char* name;
};

// The array reference of length 5 admits only literals of four characters and their terminator, so
// a code of the wrong length does not compile.
constexpr std::uint32_t code(const char (&c)[5])
{
    return travik::scene::makeSceneNodeType(c[0], c[1], c[2], c[3]);
}

// GetType scans this table from the top and returns the first match. The names are literals, so
// the pointers it hands out stay valid for the whole run.
constexpr STypeName TypeNames[] = {
    {code("cam_"), "CAMERA"},
    {code("camF"), "CAMERA_FPS"},
    {code("camM"), "CAMERA_MAYA"},
    {code("camT"), "CAMERA_TARGET"},
    {code("daec"), "COLLADA_CAMERA"},
    {code("daef"), "COLLADA_FORCE"},
    {code("daem"), "COLLADA_MESH"},
    {code("daen"), "COLLADA_NODE"},
    {code("daep"), "COLLADA_PARTICLE_SYSTEM"},
    {code("mesh"), "MESH"},
    {code("amsh"), "ANIMATED_MESH"},
    {code("ptcl"), "PARTICLE_SYSTEM"},
    {code("bill"), "BILLBOARD"},
    {code("lght"), "LIGHT"},
    {code("unkn"), "UNKNOWN"},
    {code("daer"), "COLLADA_ROOT"},
    {code("daes"), "COLLADA_SKIN_MESH"},
    {code("daeM"), "COLLADA_MODULAR_SKIN_MESH"},
    {code("basn"), "BATCH_SCENE_NODE"},
    {code("bgsn"), "BATCH_GRID_SCENE_NODE"},
    {code("smgr"), "SCENE_MANAGER"},
    {code("sky_"), "SKY_BOX"},
    {code("sphr"), "SPHERE"},
    {code("cube"), "CUBE"},
    {code("terr"), "TERRAIN"},
    {code("text"), "TEXT"},
    {code("shdw"), "SHADOW_VOLUME"},
    {code("dmmy"), "DUMMY_TRANSFORMATION"},
    {code("emty"), "EMPTY"},
    {code("any_"), "ANY"},
};

travik::core::vector2df normalised(travik::core::vector2df v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    // A zero vector has no direction and stays zero; dividing would turn it into NaN and spoil the
    // angles computed from it.
    if (length != 0.0f)
    {
        v.x /= length;
        v.y /= length;
    }
    return v;
}

// Maps atan2's range of -pi to pi onto one turn counted from 0, so two angles can be compared by
// size. The vector (0, -1) gives -1.5708 and becomes 4.7124.
float angleOf(const travik::core::vector2df& v)
{
    float theta = std::atan2(v.y, v.x);
    if (theta < 0.0f)
    {
        theta += TwoPi;
    }
    return theta;
}

// A time cut into display fields. The sign stands apart because the fields are unsigned, and
// because a time such as -5 ms has only zero fields and would lose it.
struct STimeParts
{
    bool negative;
    std::uint32_t hours;
    std::uint32_t minutes;
    std::uint32_t seconds;
    std::uint32_t hundredths;
};

STimeParts split(std::int32_t ms)
{
    // The magnitude in 64 bits: the most negative time has none in 32.
    const auto t = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(ms)));
    // Each field takes the remainder of the next larger unit, and the last digit of the
    // milliseconds is cut, not rounded. 3723459 ms gives 1 hour, 2 minutes, 3 seconds and 45
    // hundredths.
    return {ms < 0, static_cast<std::uint32_t>(t / 3600000), static_cast<std::uint32_t>(t % 3600000 / 60000),
            static_cast<std::uint32_t>(t % 60000 / 1000), static_cast<std::uint32_t>(t % 1000 / 10)};
}

// A plain file name inside the save folder, or empty when the name would
// leave it.
std::string dumpPath(const char* fileName)
{
    // An empty result is the refusal that both texture writers test for; a null name is refused
    // without a log line, any other bad name with one.
    if (fileName == nullptr)
    {
        return {};
    }
    const std::string name(fileName);
    // Both kinds of slash are refused, so the rule is the same on each platform. Dots inside a
    // longer name, as in "a..b", are accepted.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    {
        travik::os::Printer::log("Texture dump refused: not a plain file name", fileName, travik::ELL_ERROR);
        return {};
    }
    // Nothing is put between the two parts, so m_gSavPath has to end with its own separator.
    return m_gSavPath + name;
}

// Builds a file header byte by byte, lowest byte first, so the result depends neither on the
// machine's byte order nor on struct padding. u32(0x01020304) appends 04 03 02 01.
class CLittleEndianWriter
{
public:
    void u8(std::uint8_t value) { bytes.push_back(value); }
    void u16(std::uint16_t value)
    {
        u8(static_cast<std::uint8_t>(value));
        u8(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }

    std::vector<std::uint8_t> bytes;
};

// Writes header and pixels as one file and reports whether both went out in full. The size must
// fit a signed 32-bit number, because the written count is compared as one; both callers check
// this beforehand. After a failed write the file stays as far as it got.
bool writeDump(const std::string& path, const std::vector<std::uint8_t>& header, const std::uint8_t* pixels,
               std::size_t size)
{
    // The false adopts the reference the new file comes with instead of adding one, so the file is
    // released when this pointer goes out of scope.
    const boost::intrusive_ptr<travik::io::IWriteFile> file(travik::io::createWriteFile(path.c_str(), false),
                                                            false);
    if (file == nullptr)
    {
        travik::os::Printer::log("Texture dump: cannot create the file", path.c_str(), travik::ELL_ERROR);
        return false;
    }
    bool written = file->write(header.data(), static_cast<std::uint32_t>(header.size())) ==
                   static_cast<std::int32_t>(header.size());
    // An empty image may come with a null pixel pointer, so write is not called for it.
    if (size != 0)
    {
        // The short circuit leaves the pixels out once the header has failed.
        written = written &&
                  file->write(pixels, static_cast<std::uint32_t>(size)) == static_cast<std::int32_t>(size);
    }
    return written;
}

} // namespace

// Writes an 18-byte TGA header and then the caller's bytes unchanged. The format stores blue,
// green, red, and with this descriptor the bottom row first, so the data has to be in that layout
// already.
bool SceneHelper::WriteTextureToFileTGA(const char* fileName, std::uint16_t width, std::uint16_t height,
                                        std::uint8_t bitsPerPixel, const std::uint8_t* data)
{
    const std::string path = dumpPath(fileName);
    // 64 bits: 65535 x 65535 x 31 bytes passes 32.
    const std::uint64_t size = std::uint64_t{width} * height * (bitsPerPixel / 8);
    // The limit is the largest signed 32-bit number, which writeDump relies on. Null data is
    // accepted only for an image without bytes.
    if (path.empty() || size > 0x7FFFFFFFu || (size != 0 && data == nullptr))
    {
        return false;
    }
    CLittleEndianWriter header;
    header.u8(0);
    header.u8(0);
    // Image type 2 is uncompressed true colour, which has no colour map; the map fields around it
    // are therefore zero.
    header.u8(2);
    header.u16(0);
    header.u16(0);
    header.u8(0);
    header.u16(0);
    header.u16(0);
    header.u16(width);
    header.u16(height);
    header.u8(bitsPerPixel);
    header.u8(8);
    return writeDump(path, header.bytes, data, static_cast<std::size_t>(size));
}

// Writes an uncompressed BMP from tightly packed rows. With a positive height in the header the
// format takes the first row as the bottom one, so the caller's rows have to come in that order.
bool SceneHelper::WriteTextureToFileBMP(const char* fileName, std::uint16_t width, std::uint16_t height,
                                        std::uint8_t bitsPerPixel, const std::uint8_t* data)
{
    const std::string path = dumpPath(fileName);
    const std::uint64_t rowBytes = std::uint64_t{width} * (bitsPerPixel / 8);
    // BMP rows end on a multiple of four bytes. Three 24-bit pixels take 9 bytes and are padded to
    // 12; four take 12 and need no padding.
    const std::uint64_t paddedRow = (rowBytes + 3) / 4 * 4;
    const std::uint64_t size = paddedRow * height;
    // 54 bytes of header count towards the limit too, since the file size in the header is the sum
    // of both.
    if (path.empty() || size + 54 > 0x7FFFFFFFu || (size != 0 && data == nullptr))
    {
        return false;
    }
    // The caller's pixels stay as they are: the rows are copied, padded,
    // with red and blue exchanged for 24-bit pixels.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size), 0);
    for (std::uint64_t row = 0; row < height; ++row)
    {
        std::uint8_t* out = pixels.data() + row * paddedRow;
        // Source rows are rowBytes apart and target rows paddedRow apart. The gap keeps the zeros
        // the vector was filled with.
        std::copy_n(data + row * rowBytes, rowBytes, out);
        if (bitsPerPixel == 24)
        {
            // The bound i + 2 keeps the exchange inside the row's own bytes, so the padding is
            // never touched.
            for (std::uint64_t i = 0; i + 2 < rowBytes; i += 3)
            {
                std::swap(out[i], out[i + 2]);
            }
        }
    }
    CLittleEndianWriter header;
    header.u8('B');
    header.u8('M');
    header.u32(static_cast<std::uint32_t>(size + 54));
    header.u16(0);
    header.u16(0);
    // The pixels start after the 14-byte file header and the 40-byte info header, whose own size
    // follows as the next field.
    header.u32(54);
    header.u32(40);
    header.u32(width);
    header.u32(height);
    // The format requires one plane here.
    header.u16(1);
    header.u16(bitsPerPixel);
    // Compression 0 means plain, uncompressed rows.
    header.u32(0);
    header.u32(static_cast<std::uint32_t>(size));
    header.u32(std::uint32_t{width} * 72);
    header.u32(std::uint32_t{height} * 72);
    header.u32(0);
    header.u32(0);
    return writeDump(path, header.bytes, pixels.data(), pixels.size());
}

bool SceneHelper::IsNodeChildOf(const travik::scene::ISceneNode* parent,
                                const travik::scene::ISceneNode* node)
{
    // The relation is strict: a node does not count as a child of itself.
    if (parent == nullptr || node == nullptr || parent == node)
    {
        return false;
    }
    // Walking up from the node meets the parent exactly when the node lies
    // in its subtree.
    for (const travik::scene::ISceneNode* above = node->getParent(); above != nullptr;
         above = above->getParent())
    {
        if (above == parent)
        {
            return true;
        }
    }
    return false;
}

void SceneHelper::SetVisibleAll(bool visible, travik::scene::ISceneNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    // The pending list holds references, so a node stays alive until it is handled even if
    // setVisible leads to its removal from the tree.
    std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> pending{node};
    while (!pending.empty())
    {
        const boost::intrusive_ptr<travik::scene::ISceneNode> next = std::move(pending.back());
        pending.pop_back();
        next->setVisible(visible);
        const auto& children = next->getChildren();
        // Marks where this node's children begin, so that the reversal leaves the nodes already
        // waiting in place. With X waiting and children A and B, the list X, A, B becomes X, B, A,
        // and A is taken next.
        const std::size_t at = pending.size();
        for (const travik::scene::ISceneNode& child : children)
        {
            pending.emplace_back(const_cast<travik::scene::ISceneNode*>(&child));
        }
        // First child on top, so the order is the depth-first one.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    }
}

// The types are tried in a fixed order, each with a search of its own, so a plain mesh wins over a
// Collada mesh, and that one over a skinned mesh, wherever the search meets them.
travik::scene::ISceneNode* SceneHelper::GetMeshFromNode(travik::scene::ISceneNode* node)
{
    if (node == nullptr)
    {
        return nullptr;
    }
    for (const auto type :
         {travik::scene::ESNT_MESH, travik::scene::ESNT_DAE_MESH, travik::scene::ESNT_DAE_SKINNED_MESH})
    {
        if (travik::scene::ISceneNode* found = node->getSceneNodeFromType(type))
        {
            return found;
        }
    }
    return nullptr;
}

const char* SceneHelper::GetType(std::uint32_t type)
{
    for (const STypeName& entry : TypeNames)
    {
        if (entry.code == type)
        {
            return entry.name;
        }
    }
    // An unknown code gives null, so the result has to be tested before it is used as text.
    return nullptr;
}

void SceneHelper::RemoveChildNodeType(travik::scene::ISceneNode* node, std::uint32_t type)
{
    if (node == nullptr)
    {
        return;
    }
    // Post-order without recursion: a node's subtree is cleaned before the
    // node itself is tested, and the children are held while the walk
    // removes them from their parents.
    struct SFrame
    {
        // One level of the walk: a node, its children as they were when the level was opened, and
        // the index of the next child to enter. The copied list keeps the iteration valid while
        // remove() changes the real one.
        boost::intrusive_ptr<travik::scene::ISceneNode> node;
        std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> children;
        std::size_t next = 0;
    };
    auto frameOf = [](travik::scene::ISceneNode* n)
    {
        SFrame frame{n, {}, 0};
        for (const travik::scene::ISceneNode& child : n->getChildren())
        {
            frame.children.emplace_back(const_cast<travik::scene::ISceneNode*>(&child));
        }
        return frame;
    };
    std::vector<SFrame> stack;
    stack.push_back(frameOf(node));
    while (!stack.empty())
    {
        SFrame& top = stack.back();
        if (top.next < top.children.size())
        {
            // The child is taken and next advanced before the push, because push_back may move the
            // frames and leave top dangling.
            travik::scene::ISceneNode* child = top.children[top.next++].get();
            stack.push_back(frameOf(child));
            continue;
        }
        // The node is moved out before pop_back destroys its frame, so it is still held while its
        // type is tested and it is removed.
        const boost::intrusive_ptr<travik::scene::ISceneNode> done = std::move(top.node);
        stack.pop_back();
        // An empty stack means that this was the starting node, which is kept even when its type
        // matches.
        if (!stack.empty() && done->getType() == type)
        {
            done->remove();
        }
    }
}

// Derives three corners of a flat screen from its selector's triangles: a is the vertex with the
// smallest x, b the one with the largest, each tie settled by y, and c the vertex farthest from
// the line through them. False means that there were no triangles, and a, b and c are then left
// unchanged.
bool SceneHelper::GetFlashScreenCorners(const travik::scene::ISceneNode* screen, travik::core::vector3df& a,
                                        travik::core::vector3df& b, travik::core::vector3df& c)
{
    const travik::scene::ITriangleSelector* selector =
        screen != nullptr ? screen->getTriangleSelector() : nullptr;
    const std::int32_t count = selector != nullptr ? selector->getTriangleCount() : 0;
    if (count <= 0)
    {
        return false;
    }
    std::vector<travik::core::triangle3df> triangles(static_cast<std::size_t>(count));
    std::int32_t got = 0;
    selector->getTriangles(triangles.data(), count, got, nullptr);
    // got sets how much of the array is read below, so it is held to the array's bounds.
    got = std::clamp(got, 0, count);
    if (got == 0)
    {
        return false;
    }
    // Without duplicates, by x, then y, then z.
    const auto before = [](const travik::core::vector3df& p, const travik::core::vector3df& q)
    {
        if (p.x != q.x)
        {
            return p.x < q.x;
        }
        if (p.y != q.y)
        {
            return p.y < q.y;
        }
        return p.z < q.z;
    };
    // Neighbouring triangles repeat their shared corners; the set keeps each once and fixes the
    // order, which decides ties below. The comparator object has to be passed in, as it is a
    // lambda.
    std::set<travik::core::vector3df, decltype(before)> vertices(before);
    for (std::int32_t i = 0; i < got; ++i)
    {
        const travik::core::triangle3df& t = triangles[static_cast<std::size_t>(i)];
        vertices.insert(t.pointA);
        vertices.insert(t.pointB);
        vertices.insert(t.pointC);
    }
    travik::core::vector3df first = *vertices.begin();
    travik::core::vector3df low = first;
    travik::core::vector3df high = first;
    for (const travik::core::vector3df& v : vertices)
    {
        if (v.x < low.x || (v.x == low.x && v.y < low.y))
        {
            low = v;
        }
        if (v.x > high.x || (v.x == high.x && v.y > high.y))
        {
            high = v;
        }
    }
    // With a single vertex, or with vertices on one line, no area exceeds 0 and c stays on the
    // first vertex, which is also a. GetFlashTouchPosition sees the zero edge length and reports a
    // miss.
    travik::core::vector3df third = first;
    float best = 0.0f;
    const travik::core::vector3df edge = high - low;
    for (const travik::core::vector3df& v : vertices)
    {
        const float area = 0.5f * edge.crossProduct(v - low).getLength();
        // The strict comparison keeps the first of equal areas. For corners (0, 0), (0, 2), (4, 0)
        // and (4, 2) in one z plane, a is (0, 0), b is (4, 2), and both others span an area of 4;
        // (0, 2) comes first in the set and becomes c.
        if (area > best)
        {
            best = area;
            third = v;
        }
    }
    a = low;
    b = high;
    c = third;
    return true;
}

// Mixes each colour channel as A times alpha / 255 plus B times the rest. The alphas inside the
// two colours are ignored; the result carries the alpha argument.
travik::video::SColor SceneHelper::CombineColorsUsingTransparency(std::uint8_t alpha,
                                                                  travik::video::SColor colorA,
                                                                  travik::video::SColor colorB)
{
    const double t = alpha / 255.0;
    std::uint32_t result = static_cast<std::uint32_t>(alpha) << 24;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const double a = (colorA.color >> shift) & 0xFF;
        const double b = (colorB.color >> shift) & 0xFF;
        // The cast cuts the fraction: with alpha 128, a channel of 100 in A and 50 in B gives 50.2
        // + 24.9 = 75.1 and is stored as 75.
        result |= (static_cast<std::uint32_t>(a * t + b * (1.0 - t)) & 0xFF) << shift;
    }
    return travik::video::SColor(result);
}

// Measures the turn from a to b both ways round: forward is the way of growing angle, backward the
// other, and the two add up to a full turn. From (1, 0) to (0, 1), forward is 1.5708, backward
// 4.7124 and the smaller 1.5708.
SceneHelper::AngleComponents SceneHelper::GetATAN2AngleComponents(travik::core::vector2df a,
                                                                  travik::core::vector2df b)
{
    const float thetaA = angleOf(normalised(a));
    const float thetaB = angleOf(normalised(b));
    float forward = 0.0f;
    float backward = 0.0f;
    if (thetaB > thetaA)
    {
        forward = thetaB - thetaA;
        backward = TwoPi - thetaB + thetaA;
    }
    else
    {
        // Equal directions come through here too and give a forward turn of a whole circle, with
        // backward and the smaller one 0.
        forward = TwoPi - thetaA + thetaB;
        backward = thetaA - thetaB;
    }
    return {backward < forward ? backward : forward, forward, backward};
}

// Gives the shorter turn a sign: negative when it runs forward, positive when it runs backward.
// From (1, 0) to (0, 1) the result is -1.5708. A tie, as with opposite directions, comes out
// positive.
float SceneHelper::GetATAN2AnglePlusMinus(travik::core::vector2df a, travik::core::vector2df b)
{
    const AngleComponents c = GetATAN2AngleComponents(a, b);
    return c.forward < c.backward ? -c.smaller : c.smaller;
}

// Measures, in radians, the turn from the direction's x and z parts to the +z axis; y plays no
// part. For (1, 0, 0) the unsigned result is 1.5708 and the signed one -1.5708. For +z itself the
// unsigned result is a full turn, 6.2832, while the signed one is 0.
float SceneHelper::GetYRotationFromDirection(const travik::core::vector3df& direction, bool isSigned)
{
    const travik::core::vector2df a(direction.x, direction.z);
    const travik::core::vector2df b(0.0f, 1.0f);
    if (!isSigned)
    {
        return GetATAN2AngleComponents(a, b).forward;
    }
    return GetATAN2AnglePlusMinus(a, b);
}

// Shows minutes, seconds and hundredths and leaves the hours out: 3723450 ms reads "02:03.45", the
// same as a time one hour shorter.
std::string SceneHelper::TimeToStrMSC(std::int32_t ms)
{
    const STimeParts t = split(ms);
    char text[48];
    std::snprintf(text, sizeof text, "%s%02u:%02u.%02u", t.negative ? "-" : "", t.minutes, t.seconds,
                  t.hundredths);
    return text;
}

// Bits of fields choose the parts: 8 hours, 4 minutes, 2 seconds, 1 hundredths. A part left out is
// not carried into the next one: 3723450 ms with fields 6 reads "02:03", with 7 "02:03:45".
// Without any bit the text is empty, or just the minus sign for a negative time.
std::string SceneHelper::TimeToStr(std::int32_t ms, std::uint32_t fields)
{
    const STimeParts t = split(ms);
    std::string text = t.negative ? "-" : "";
    const std::pair<std::uint32_t, std::uint32_t> parts[] = {
        {8, t.hours}, {4, t.minutes}, {2, t.seconds}, {1, t.hundredths}};
    bool first = true;
    for (const auto& [bit, value] : parts)
    {
        if ((fields & bit) == 0)
        {
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%02u", value);
        // The colon goes before each part except the first one chosen, so none leads or trails.
        if (!first)
        {
            text += ':';
        }
        text += number;
        first = false;
    }
    return text;
}

// Suits time differences: the sign is written for positive times and zero too, and the hours are
// folded into the minutes. 3723450 ms reads "+62:03.45", and 0 reads "+0:00.00".
std::string SceneHelper::FormatTimeString(std::int32_t ms)
{
    const STimeParts t = split(ms);
    char text[48];
    std::snprintf(text, sizeof text, "%s%u:%02u.%02u", t.negative ? "-" : "+", t.hours * 60 + t.minutes,
                  t.seconds, t.hundredths);
    return text;
}

std::string SceneHelper::IntToStr(std::uint32_t value)
{
    return std::to_string(value);
}

// Advances the angle by one frame of dtMs milliseconds, with speed in angle units per second. The
// speed fades on each call; the angle moves when held and moved agree, both set or both clear.
// With neither set, dtMs 20, decay 2, speed 100 and a lower minSpeed, the speed becomes 96 and the
// angle changes by 20 * 96 / 1000 = 1.92.
float Spinner::Update(float dtMs)
{
    speed = speed * (1.0f - dtMs * decay / 1000.0f);
    // The floor also catches a long frame, where dtMs * decay above 1000 makes the factor
    // negative.
    if (speed < minSpeed)
    {
        speed = minSpeed;
    }
    if (held && !moved)
    {
        // Held without movement brakes ten times as fast and leaves the angle alone. The floor is
        // not applied again until the next call, so the speed may rest below minSpeed in between.
        speed = speed * (1.0f - dtMs * decay / 100.0f);
    }
    else if (!(moved && !held))
    {
        // 0 turns upwards, 2 stands still, and other values turn downwards. The angle is not
        // wrapped to one turn.
        if (direction == 0)
        {
            angle += dtMs * speed / 1000.0f;
        }
        else if (direction != 2)
        {
            angle -= dtMs * speed / 1000.0f;
        }
        if (held)
        {
            speed = speed * (1.0f - dtMs * decay / 100.0f);
        }
    }
    // The flag covers one call only, so it has to be set again before each Update that should see
    // movement.
    moved = false;
    return angle;
}

// Sets the angle and drops the speed to its floor; direction, held and moved keep their values.
void Spinner::Reset(float newAngle)
{
    angle = newAngle;
    speed = minSpeed;
}

// Takes the size of the value and caps it at maxSpeed. The sign is dropped, as the way of turning
// comes from direction, and a value below minSpeed is raised only by the next Update.
void Spinner::SetSpeed(float value)
{
    const float magnitude = std::fabs(value);
    speed = magnitude < maxSpeed ? magnitude : maxSpeed;
}

namespace
{

// Pre-order over the node and its subtree, children in order, with an
// explicit stack: a scene's depth is the file's to choose.
template <class Visit> void forEachInTree(travik::scene::ISceneNode* node, Visit&& visit)
{
    if (node == nullptr)
    {
        return;
    }
    std::vector<boost::intrusive_ptr<travik::scene::ISceneNode>> pending{node};
    while (!pending.empty())
    {
        const boost::intrusive_ptr<travik::scene::ISceneNode> current = std::move(pending.back());
        pending.pop_back();
        // The visitor runs before the children are read, so changes it makes to this node's child
        // list are followed. The reference in current keeps the node alive even if the visitor
        // removes it.
        visit(current.get());
        const auto& children = current->getChildren();
        // Pushing from the last child to the first leaves the first on top, which gives the order
        // the walk promises.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
        {
            pending.emplace_back(const_cast<travik::scene::ISceneNode*>(&*child));
        }
    }
}

// The mesh of a node of type "daem", "daes" or "mesh"; null otherwise.
boost::intrusive_ptr<travik::scene::IMesh> helperMeshOf(travik::scene::ISceneNode* node)
{
    // The node must not be null; the callers pass nodes that forEachInTree has visited or that
    // they have tested.
    const travik::scene::E_SCENE_NODE_TYPE type = node->getType();
    if (type != travik::scene::ESNT_DAE_MESH && type != travik::scene::ESNT_DAE_SKINNED_MESH &&
        type != travik::scene::ESNT_MESH)
    {
        return nullptr;
    }
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(node);
    return meshNode != nullptr ? meshNode->getMesh() : nullptr;
}

// Finds the first texture slot. Parameter ids belong to a renderer, so the id is asked for per
// material and should not be carried over to another. The material has to have a renderer.
std::uint16_t textureParameterOf(const travik::video::CMaterial& material)
{
    return material.getMaterialRenderer()->getParameterID(travik::video::ESPT_TEXTURE, 0);
}

// Sets the "Diffuse Color" parameter, when the material has one, in the
// parameter's own value type.
void helperSetDiffuse(travik::video::CMaterial& material, const float (&rgba)[4])
{
    const travik::video::CMaterialRenderer& renderer = *material.getMaterialRenderer();
    const std::uint16_t id = renderer.getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
    const travik::video::SShaderParameterDef* definition = renderer.getParameterDef(id);
    // Not every renderer has a diffuse colour; the material is then left as it is.
    if (definition == nullptr)
    {
        return;
    }
    if (definition->ValueType == travik::video::ESPVT_FLOAT4)
    {
        material.setParameter(id, 0u, travik::core::vector4d<float>(rgba[0], rgba[1], rgba[2], rgba[3]));
    }
    else
    {
        // Components are expected from 0 to 1 and are cut to whole steps, so 1.0 becomes 255 and
        // 0.5 becomes 127.
        material.setParameterCvt(id, 0u,
                                 travik::video::SColor(static_cast<std::uint32_t>(rgba[0] * 255.0f),
                                                       static_cast<std::uint32_t>(rgba[1] * 255.0f),
                                                       static_cast<std::uint32_t>(rgba[2] * 255.0f),
                                                       static_cast<std::uint32_t>(rgba[3] * 255.0f)));
    }
}

} // namespace

// Lines waiting for the next Draw3DLines. The list is static and takes no lock, so queueing and
// drawing have to stay on one thread.
std::vector<SceneHelper::line3D> SceneHelper::line3DsToDisplay;

travik::scene::ISceneNode* SceneHelper::FindNodeByName(travik::scene::ISceneManager* manager,
                                                       travik::scene::ISceneNode* start, const char* name)
{
    return manager != nullptr ? manager->getSceneNodeFromName(name, start) : nullptr;
}

travik::scene::ISceneNode* SceneHelper::GetColladaCamera(travik::scene::ISceneManager* manager,
                                                         const char* name, travik::scene::ISceneNode* start)
{
    if (manager == nullptr)
    {
        return nullptr;
    }
    travik::scene::ISceneNode* named = manager->getSceneNodeFromName(name, start);
    // The name only decides where the search for a camera starts, so the name may be that of a
    // node above the camera. The first result is passed on even when it is null.
    return manager->getSceneNodeFromType(travik::scene::ESNT_DAE_CAMERA, named);
}

travik::scene::ISceneNode* SceneHelper::SetActiveColladaCamera(travik::scene::ISceneManager* manager,
                                                               const char* name,
                                                               travik::scene::ISceneNode* start)
{
    travik::scene::ISceneNode* camera = GetColladaCamera(manager, name, start);
    if (manager != nullptr)
    {
        // The call is made even when no camera was found, so a failed lookup hands a null camera
        // to the manager instead of keeping the previous one.
        manager->setActiveCamera(dynamic_cast<travik::scene::ICameraSceneNode*>(camera));
    }
    return camera;
}

// Colours the materials of the node and of its whole subtree. A material shared with nodes
// elsewhere changes there as well.
void SceneHelper::SetDiffuseColor(travik::scene::ISceneNode* node, travik::video::SColor color)
{
    forEachInTree(node,
                  [color](travik::scene::ISceneNode* current)
                  {
                      for (std::uint32_t i = 0; i < current->getMaterialCount(); ++i)
                      {
                          const boost::intrusive_ptr<travik::video::CMaterial> material =
                              current->getMaterial(i);
                          if (material == nullptr)
                          {
                              continue;
                          }
                          const travik::video::CMaterialRenderer& renderer = *material->getMaterialRenderer();
                          // The id is looked up for each material, because materials in one tree
                          // may use different renderers.
                          const std::uint16_t id =
                              renderer.getParameterID(travik::video::ESPT_DIFFUSE_COLOR, 0);
                          material->setParameterCvt(id, 0u, color);
                      }
                  });
}

// Returns the index of the first technique with exactly this name, case included, or -1 when there
// is none or an argument is null. Test for -1 before narrowing the result to the 8 bits a
// technique index has.
int SceneHelper::GetMaterialTechniqueID(const travik::video::CMaterialRenderer* renderer, const char* name)
{
    if (renderer == nullptr || name == nullptr)
    {
        return -1;
    }
    for (std::uint8_t t = 0; t < renderer->getTechniqueCount(); ++t)
    {
        if (std::strcmp(renderer->getTechnique(t).Name.c_str(), name) == 0)
        {
            return t;
        }
    }
    return -1;
}

// Works on the node's own materials only; children are not visited.
void SceneHelper::SetNodeFogLightingEnabled(travik::scene::ISceneNode* node, bool fog, bool lighting)
{
    if (node == nullptr)
    {
        return;
    }
    // The technique index is built from two bits: 0 neither, 1 fog, 2 lighting, 3 both. This holds
    // only for renderers that list their techniques in that order.
    const auto technique = static_cast<std::uint8_t>((fog ? 1 : 0) + (lighting ? 2 : 0));
    for (std::uint32_t i = 0; i < node->getMaterialCount(); ++i)
    {
        const boost::intrusive_ptr<travik::video::CMaterial> material = node->getMaterial(i);
        if (material == nullptr)
        {
            continue;
        }
        const char* name = material->getName().c_str();
        // A technique the material's renderer does not have is never set:
        // drawing would read past the renderer's techniques.
        const auto& renderer = material->getMaterialRenderer();
        if (renderer == nullptr || technique >= renderer->getTechniqueCount())
        {
            continue;
        }
        // Materials with either of these marks in their names keep the technique they have.
        if (std::strstr(name, "_reflection") == nullptr && std::strstr(name, "_alphatest") == nullptr)
        {
            material->setTechnique(technique);
        }
    }
}

// Changes only the material of buffer 0 on the mesh node that GetMeshFromNode picks. To reach the
// other buffers or a whole subtree, use SetNodeTexture.
void SceneHelper::AssignTextureToNodeMesh(travik::scene::ISceneNode* node,
                                          const boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(GetMeshFromNode(node));
    const boost::intrusive_ptr<travik::scene::IMesh> mesh =
        meshNode != nullptr ? meshNode->getMesh() : nullptr;
    if (mesh == nullptr || mesh->getMeshBufferCount() == 0)
    {
        return;
    }
    if (const boost::intrusive_ptr<travik::video::CMaterial> material = mesh->getMaterial(0))
    {
        material->setParameter(textureParameterOf(*material), 0u, texture);
    }
}

void SceneHelper::AssignMaterialToNodeMesh(travik::scene::ISceneNode* node,
                                           const boost::intrusive_ptr<travik::video::CMaterial>& material)
{
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(GetMeshFromNode(node));
    const boost::intrusive_ptr<travik::scene::IMesh> mesh =
        meshNode != nullptr ? meshNode->getMesh() : nullptr;
    // The buffers receive the same material object, so a later parameter change shows on the whole
    // mesh. The null test sits in the loop condition and covers a node without a mesh.
    for (std::uint32_t i = 0; mesh != nullptr && i < mesh->getMeshBufferCount(); ++i)
    {
        mesh->setMaterial(i, material, nullptr);
    }
}

// Unlike AssignMaterialToNodeMesh, which stops at one mesh node, this gives the material to each
// mesh in the subtree.
void SceneHelper::SetMaterial(travik::scene::ISceneNode* node,
                              const boost::intrusive_ptr<travik::video::CMaterial>& material)
{
    forEachInTree(node,
                  [&material](travik::scene::ISceneNode* current)
                  {
                      const boost::intrusive_ptr<travik::scene::IMesh> mesh = helperMeshOf(current);
                      for (std::uint32_t i = 0; mesh != nullptr && i < mesh->getMeshBufferCount(); ++i)
                      {
                          mesh->setMaterial(i, material, nullptr);
                      }
                  });
}

void SceneHelper::ReplaceMaterial(travik::scene::ISceneNode* node,
                                  const boost::intrusive_ptr<travik::video::CMaterial>& newMaterial,
                                  const travik::video::CMaterial* oldMaterial)
{
    forEachInTree(node,
                  [&newMaterial, oldMaterial](travik::scene::ISceneNode* current)
                  {
                      const boost::intrusive_ptr<travik::scene::IMesh> mesh = helperMeshOf(current);
                      for (std::uint32_t i = 0; mesh != nullptr && i < mesh->getMeshBufferCount(); ++i)
                      {
                          // Compares material objects, not names, so an equal copy is left alone.
                          // A null oldMaterial matches the buffers that have no material.
                          if (mesh->getMaterial(i).get() == oldMaterial)
                          {
                              mesh->setMaterial(i, newMaterial, nullptr);
                          }
                      }
                  });
}

// Exchanges the first texture of the materials in the subtree. With an oldTexture, only materials
// showing a texture of that name change; with null, the name test is dropped.
void SceneHelper::SetNodeTexture(travik::scene::ISceneNode* node, const travik::video::ITexture* oldTexture,
                                 const boost::intrusive_ptr<travik::video::ITexture>& newTexture)
{
    forEachInTree(node,
                  [oldTexture, &newTexture](travik::scene::ISceneNode* current)
                  {
                      const boost::intrusive_ptr<travik::scene::IMesh> mesh = helperMeshOf(current);
                      for (std::uint32_t i = 0; mesh != nullptr && i < mesh->getMeshBufferCount(); ++i)
                      {
                          const boost::intrusive_ptr<travik::video::CMaterial> material =
                              mesh->getMaterial(i);
                          if (material == nullptr)
                          {
                              continue;
                          }
                          const std::uint16_t id = textureParameterOf(*material);
                          boost::intrusive_ptr<travik::video::ITexture> current;
                          material->getParameter(id, 0u, current);
                          // Textures are matched by name, so two objects loaded under one name
                          // count as the same. A material without a texture passes the test and
                          // receives the new one.
                          if (oldTexture != nullptr && current != nullptr &&
                              current->getName() != oldTexture->getName())
                          {
                              continue;
                          }
                          material->setParameter(id, 0u, newTexture);
                      }
                  });
}

void SceneHelper::SetNodeTexture(travik::scene::ISceneNode* node,
                                 const boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    SetNodeTexture(node, nullptr, texture);
}

boost::intrusive_ptr<travik::video::ITexture> SceneHelper::GetNodeTexture(travik::scene::ISceneNode* node)
{
    boost::intrusive_ptr<travik::video::ITexture> found;
    bool done = false;
    // The first mesh node with buffers answers, even with no texture; a
    // null answer lets the search go on with the next subtree.
    forEachInTree(node,
                  [&found, &done](travik::scene::ISceneNode* current)
                  {
                      // forEachInTree has no early exit, so once a texture is found the remaining
                      // nodes are still visited and passed over here.
                      if (done || found != nullptr)
                      {
                          return;
                      }
                      const boost::intrusive_ptr<travik::scene::IMesh> mesh = helperMeshOf(current);
                      if (mesh == nullptr || mesh->getMeshBufferCount() == 0)
                      {
                          return;
                      }
                      if (const boost::intrusive_ptr<travik::video::CMaterial> material =
                              mesh->getMaterial(0))
                      {
                          material->getParameter(textureParameterOf(*material), 0u, found);
                      }
                  });
    return found;
}

boost::intrusive_ptr<travik::video::CMaterial>
SceneHelper::CreateMaterialWithTexture(travik::video::IVideoDriver* driver, std::uint8_t type,
                                       const boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    travik::video::CMaterialRendererManager* renderers =
        driver != nullptr ? driver->getMaterialRendererManager() : nullptr;
    // type arrives as a plain byte, so its range is checked before it is cast to the enumeration.
    if (renderers == nullptr || type >= travik::video::EMT_COUNT)
    {
        return nullptr;
    }
    boost::intrusive_ptr<travik::video::CMaterial> material =
        renderers->createMaterialInstance(static_cast<travik::video::E_MATERIAL_TYPE>(type));
    if (material != nullptr)
    {
        // A null texture is set as well, so the material is returned even when there is no image
        // for it.
        material->setParameter(textureParameterOf(*material), 0u, texture);
    }
    return material;
}

boost::intrusive_ptr<travik::video::CMaterial>
SceneHelper::CreateGenericTexturedMaterial(travik::video::IVideoDriver* driver,
                                           const boost::intrusive_ptr<travik::video::ITexture>& texture)
{
    return CreateMaterialWithTexture(driver, travik::video::EMT_UNLIT_TEXTURED_NO_DEPTH, texture);
}

// color points to four floats, red, green, blue and alpha, from 0 to 1. With null the material
// keeps the colour its renderer gives it.
boost::intrusive_ptr<travik::video::CMaterial>
SceneHelper::CreateGenericMaterial(travik::video::IVideoDriver* driver, const float* color)
{
    travik::video::CMaterialRendererManager* renderers =
        driver != nullptr ? driver->getMaterialRendererManager() : nullptr;
    if (renderers == nullptr)
    {
        return nullptr;
    }
    boost::intrusive_ptr<travik::video::CMaterial> material =
        renderers->createMaterialInstance(travik::video::EMT_UNLIT_NON_TEXTURED_BLEND_MATERIAL_COLOR);
    if (material != nullptr && color != nullptr)
    {
        helperSetDiffuse(*material, {color[0], color[1], color[2], color[3]});
    }
    return material;
}

// Knows only the uncompressed 8-bit-per-channel formats listed here. Any other gives 0, and the
// size and offset computed from it are then 0 too, so 0 has to be read as "not addressable by
// pixel".
int SceneHelper::GetTextureDataBytesPerPixel(const travik::video::ITexture* texture)
{
    if (texture == nullptr)
    {
        return 0;
    }
    switch (texture->getPixelFormat())
    {
    case travik::video::EPF_R8G8B8:
        return 3;
    case travik::video::EPF_A8R8G8B8:
    case travik::video::EPF_B8G8R8A8:
    case travik::video::EPF_R8G8B8A8:
        return 4;
    default:
        return 0;
    }
}

std::uint32_t SceneHelper::GetTextureDataSize(const travik::video::ITexture* texture)
{
    if (texture == nullptr)
    {
        return 0;
    }
    const travik::core::dimension2d<int> size = texture->getSize();
    // Counts the full-size image only, without smaller mip levels. A texture of 256 by 128 pixels
    // with 4 bytes each gives 131072.
    return static_cast<std::uint32_t>(size.width) * static_cast<std::uint32_t>(size.height) *
           static_cast<std::uint32_t>(GetTextureDataBytesPerPixel(texture));
}

std::uint32_t SceneHelper::GetDataOffset(const travik::video::ITexture* texture, int x, int y)
{
    if (texture == nullptr)
    {
        return 0;
    }
    // Rows are taken as packed without padding: with 256 pixels per row and 4 bytes each, x = 3
    // and y = 2 give (3 + 512) * 4 = 2060. x and y are not checked, so the caller keeps them
    // inside the image.
    return static_cast<std::uint32_t>(x + y * texture->getSize().width) *
           static_cast<std::uint32_t>(GetTextureDataBytesPerPixel(texture));
}

// Only queues the line; nothing is drawn before Draw3DLines runs.
void SceneHelper::Draw3DLine(const travik::core::vector3df& start, const travik::core::vector3df& end,
                             travik::video::SColor color)
{
    line3DsToDisplay.push_back({start, end, color});
}

void SceneHelper::Draw3DLines(travik::video::IVideoDriver* driver)
{
    if (line3DsToDisplay.empty())
    {
        return;
    }
    travik::video::CMaterialRendererManager* renderers =
        driver != nullptr ? driver->getMaterialRendererManager() : nullptr;
    if (renderers != nullptr)
    {
        // Uses the renderer that is already there and creates it only when it is missing, so
        // repeated calls do not add new ones.
        std::uint16_t id = renderers->getBuiltInRenderer(travik::video::EMT_UNLIT_NON_TEXTURED_NO_DEPTH);
        if (id == travik::video::CMaterialRendererManager::InvalidId)
        {
            id = renderers->createMaterialRenderer(travik::video::EMT_UNLIT_NON_TEXTURED_NO_DEPTH);
        }
        const boost::intrusive_ptr<travik::video::CMaterial> material =
            id != travik::video::CMaterialRendererManager::InvalidId
                ? renderers->getMaterialInstance(id, false)
                : nullptr;
        // Setting the material is skipped when it is already the driver's current one.
        if (material != nullptr && material.get() != driver->getCurrentMaterial())
        {
            helperSetDiffuse(*material, {0.0f, 0.0f, 0.0f, 1.0f});
            driver->setMaterial(material, material->getTechnique(), nullptr);
        }
        for (const line3D& line : line3DsToDisplay)
        {
            driver->draw3DLine(line.start, line.end, line.color);
        }
    }
    // Runs even when no renderer was available, so undrawn lines do not pile up from call to call.
    // The swap also frees the memory, which clear() would keep.
    std::vector<line3D>().swap(line3DsToDisplay);
}

// Shortens a name for display, with lengths in bytes. maxLength 0 means no further limit than the
// 15 bytes; other values below 4, negative ones included, count as 4.
std::string SceneHelper::GetPlayerNameByCar(const char* playerName, int maxLength)
{
    if (playerName == nullptr)
    {
        return {};
    }
    // The race car holds at most 15 bytes; names are UTF-8, and every cut
    // keeps whole characters.
    std::string name = Utf8Prefix(std::string_view(playerName, ::strnlen(playerName, 16)), 15);
    if (maxLength == 0)
    {
        return name;
    }
    // At least 4 leaves one byte of the name beside the three dots.
    const std::size_t limit = static_cast<std::size_t>(std::max(maxLength, 4));
    if (name.size() > limit)
    {
        // The dots count towards the limit: "Alexander" has 9 bytes, so with a limit of 8 it
        // becomes "Alexa...". A multi-byte character that does not fit whole is dropped, which
        // makes the result shorter.
        name = Utf8Prefix(name, limit - 3) + "...";
    }
    return name;
}

// Looks the texture up by name first. A null name, or one that yields no texture, still gives a
// material, with a null texture.
boost::intrusive_ptr<travik::video::CMaterial>
SceneHelper::CreateMaterialWithTexture(travik::video::IVideoDriver* driver, std::uint8_t type,
                                       const char* textureName)
{
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    const boost::intrusive_ptr<travik::video::ITexture> texture =
        textures != nullptr && textureName != nullptr ? textures->getTexture(textureName) : nullptr;
    return CreateMaterialWithTexture(driver, type, texture);
}

void SceneHelper::SetColladaMaterialType(travik::video::IVideoDriver* driver, travik::scene::ISceneNode* root,
                                         std::uint8_t type)
{
    travik::video::CMaterialRendererManager* renderers =
        driver != nullptr ? driver->getMaterialRendererManager() : nullptr;
    if (root == nullptr || renderers == nullptr || type >= travik::video::EMT_COUNT)
    {
        return;
    }
    const travik::scene::E_SCENE_NODE_TYPE nodeType = root->getType();
    // Only the root node itself is changed, and only if it is one of the two Collada mesh types; a
    // plain mesh or a parent of meshes is left alone.
    if (nodeType != travik::scene::ESNT_DAE_MESH && nodeType != travik::scene::ESNT_DAE_SKINNED_MESH)
    {
        return;
    }
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = helperMeshOf(root);
    if (mesh == nullptr)
    {
        return;
    }
    for (std::uint32_t buffer = 0; buffer < mesh->getMeshBufferCount(); ++buffer)
    {
        // An instance is requested for each buffer, so the buffers need not share parameters. The
        // previous material goes with its texture and colour; set those again afterwards if they
        // are needed.
        mesh->setMaterial(buffer,
                          renderers->createMaterialInstance(static_cast<travik::video::E_MATERIAL_TYPE>(type)),
                          nullptr);
    }
}

// Loads a texture with mip maps on or off for this one call and then applies the filters.
boost::intrusive_ptr<travik::video::ITexture>
SceneHelper::GetTexture(travik::video::IVideoDriver* driver, const char* name, bool mipMaps,
                        travik::video::E_TEXTURE_FILTER_TYPE minFilter, travik::video::E_TEXTURE_FILTER_TYPE magFilter)
{
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    if (textures == nullptr || name == nullptr)
    {
        return nullptr;
    }
    // The option belongs to the driver and affects other loads too, so its value is remembered
    // here and put back after the load.
    const bool driverMipMaps = (driver->getOptions() & travik::video::EVDO_GENERATE_MIPMAPS) != 0;
    if (driverMipMaps != mipMaps)
    {
        driver->setOption(travik::video::EVDO_GENERATE_MIPMAPS, mipMaps);
    }
    boost::intrusive_ptr<travik::video::ITexture> texture = textures->getTexture(name);
    if (driverMipMaps != mipMaps)
    {
        driver->setOption(travik::video::EVDO_GENERATE_MIPMAPS, driverMipMaps);
    }
    // The filters come last because SetMinMagFilters needs the finished texture's level count.
    if (texture != nullptr)
    {
        SetMinMagFilters(texture.get(), minFilter, magFilter);
    }
    return texture;
}

void SceneHelper::SetMinMagFilters(travik::video::ITexture* texture, travik::video::E_TEXTURE_FILTER_TYPE minFilter,
                                   travik::video::E_TEXTURE_FILTER_TYPE magFilter)
{
    if (texture == nullptr)
    {
        return;
    }
    // Sampling a single level through a mip-map filter would read levels
    // that do not exist.
    const bool needsLevels = minFilter > travik::video::ETFT_LINEAR;
    // A refused filter leaves the previous one in force. Values that already match are not set
    // again.
    if (texture->getMinFilter() != minFilter && !(needsLevels && texture->getMipmapCount() <= 1))
    {
        texture->setMinFilter(minFilter);
    }
    if (texture->getMagFilter() != magFilter)
    {
        texture->setMagFilter(magFilter);
    }
}

// Adds an RGBA texture of the given size, with mip-map generation off while it is created and
// edges clamped, so sampling at a border does not wrap round to the opposite side.
boost::intrusive_ptr<travik::video::ITexture>
SceneHelper::GetGenericTexture(travik::video::IVideoDriver* driver, int width, int height, const char* name)
{
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    if (textures == nullptr)
    {
        return nullptr;
    }
    const bool driverMipMaps = (driver->getOptions() & travik::video::EVDO_GENERATE_MIPMAPS) != 0;
    driver->setOption(travik::video::EVDO_GENERATE_MIPMAPS, false);
    boost::intrusive_ptr<travik::video::ITexture> texture =
        textures->addTexture(travik::core::dimension2d<int>(width, height), name, travik::video::EPF_R8G8B8A8, false);
    // Restored before the null test, so the driver's option is right even when the texture could
    // not be added.
    driver->setOption(travik::video::EVDO_GENERATE_MIPMAPS, driverMipMaps);
    if (texture != nullptr)
    {
        texture->setWrapS(travik::video::ETC_CLAMP_TO_EDGE);
        texture->setWrapT(travik::video::ETC_CLAMP_TO_EDGE);
    }
    return texture;
}

// Takes the texture out of the manager and clears the caller's pointer. Without a texture or a
// manager nothing happens, and purge is then ignored.
void SceneHelper::RemoveTexture(travik::video::IVideoDriver* driver,
                                boost::intrusive_ptr<travik::video::ITexture>& texture, bool purge)
{
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    if (texture == nullptr || textures == nullptr)
    {
        return;
    }
    textures->removeTexture(texture);
    // The caller's reference has to go before the purge, since a texture still held here would
    // count as used.
    texture = nullptr;
    if (purge)
    {
        driver->removeUnused();
    }
}

void SceneHelper::RemoveTexture(travik::video::IVideoDriver* driver, const char* name, bool purge)
{
    travik::video::CTextureManager* textures = driver != nullptr ? driver->getTextureManager() : nullptr;
    if (textures == nullptr || name == nullptr)
    {
        return;
    }
    // The local pointer is the reference that the other overload clears. An unknown name leaves it
    // null, and that overload returns at once.
    boost::intrusive_ptr<travik::video::ITexture> texture = textures->findTexture(name);
    RemoveTexture(driver, texture, purge);
}

// Adds a white point light under the scene root. If the manager returns a node of another class,
// that node is handed back with neither the light data nor the position set.
travik::scene::ISceneNode* SceneHelper::AddGenericLight(travik::scene::CSceneManager* manager,
                                                        const travik::core::vector3df& position)
{
    if (manager == nullptr)
    {
        return nullptr;
    }
    travik::scene::ISceneNode* node = manager->addSceneNode("light", manager->getRootSceneNode());
    auto* light = dynamic_cast<travik::scene::CLightSceneNode*>(node);
    if (light == nullptr)
    {
        return node;
    }
    travik::video::CLight& data = *light->getLightData();
    data.Type = travik::video::ELT_POINT;
    data.DiffuseColor = travik::video::SColorf(1.0f, 1.0f, 1.0f, 1.0f);
    // One step above 30/255.
    data.AmbientColor = travik::video::SColorf(0.11764707f, 0.11764707f, 0.11764707f, 1.0f);
    data.Attenuation = travik::core::vector3df(1.0f, 0.0f, 0.0f);
    light->setPosition(position);
    return light;
}

// Adds a node for the mesh directly under the scene root. The returned pointer is borrowed: the
// tree owns the node, so the caller must not drop it.
travik::scene::ISceneNode* SceneHelper::AddMeshToScene(travik::scene::CSceneManager* manager,
                                                       const boost::intrusive_ptr<travik::scene::IMesh>& mesh,
                                                       const travik::core::vector3df& position, const char* name)
{
    travik::scene::ISceneNode* root = manager != nullptr ? manager->getRootSceneNode() : nullptr;
    auto* node = root != nullptr ? new travik::scene::CMeshSceneNode(mesh, -1, travik::core::vector3df(0, 0, 0),
                                                                      travik::core::quaternion(),
                                                                      travik::core::vector3df(1, 1, 1))
                                 : nullptr;
    // Null here means that there was no manager or no root to attach to.
    if (node == nullptr)
    {
        travik::os::Printer::log("Error creating node", "The scene won't be created.", travik::ELL_ERROR);
        return nullptr;
    }
    if (name != nullptr)
    {
        node->setName(name);
    }
    node->setPosition(position);
    root->addChild(node);
    // Gives up the reference from new; the parent's own reference keeps the node alive, so this
    // has to follow addChild.
    node->drop();
    return node;
}

namespace
{

// Gives buffer 0 of a shape node's mesh the generic colour material.
void helperColourShape(travik::scene::CSceneManager* manager, travik::scene::ISceneNode* node, const float* color)
{
    // A null node or one without a mesh ends at the test below. The manager, however, is used
    // directly and must not be null.
    auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(node);
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = meshNode != nullptr ? meshNode->getMesh() : nullptr;
    if (mesh == nullptr || mesh->getMeshBufferCount() == 0)
    {
        return;
    }
    mesh->setMaterial(0, SceneHelper::CreateGenericMaterial(manager->getVideoDriver(), color), nullptr);
}

} // namespace

travik::scene::ISceneNode* SceneHelper::AddSphere(travik::scene::CSceneManager* manager,
                                                  const travik::core::vector3df& position, float radius,
                                                  travik::scene::ISceneNode* parent, const float* color)
{
    if (manager == nullptr)
    {
        return nullptr;
    }
    // Without a parent the shape goes under the scene root. Under a scaled parent, the radius and
    // position are scaled along with it.
    travik::scene::ISceneNode* node =
        manager->addSceneNode("sphere", parent != nullptr ? parent : manager->getRootSceneNode());
    if (node == nullptr)
    {
        return nullptr;
    }
    node->setPosition(position);
    // The shape's own radius is 5.
    const float scale = 2.0f * radius / 10.0f;
    // A radius of 10 gives scale 2, and 5 * 2 = 10. The scale is the same on each axis, so the
    // shape stays round.
    node->setScale(travik::core::vector3df(scale, scale, scale));
    helperColourShape(manager, node, color);
    return node;
}

// Takes only the size from the box; where the box lies has no effect, as the place comes from
// position.
travik::scene::ISceneNode* SceneHelper::AddCube(travik::scene::CSceneManager* manager,
                                                const travik::core::vector3df& position,
                                                const travik::core::vector3df& rotation,
                                                const travik::core::aabbox3d<float>& box,
                                                travik::scene::ISceneNode* parent, const float* color)
{
    if (manager == nullptr)
    {
        return nullptr;
    }
    travik::scene::ISceneNode* node =
        manager->addSceneNode("cube", parent != nullptr ? parent : manager->getRootSceneNode());
    if (node == nullptr)
    {
        return nullptr;
    }
    // The absolute difference accepts a box with its edges exchanged. The extent goes in as the
    // scale itself, so it equals the final size for a shape with edges of length 1.
    node->setScale(travik::core::vector3df(std::fabs(box.maxEdge.x - box.minEdge.x),
                                           std::fabs(box.maxEdge.y - box.minEdge.y),
                                           std::fabs(box.maxEdge.z - box.minEdge.z)));
    node->setPosition(position);
    node->setRotation(travik::core::quaternion(rotation));
    helperColourShape(manager, node, color);
    return node;
}

void SceneHelper::PrintNodeHierarchy(travik::scene::ISceneNode* node, int depth)
{
    // Walked with an explicit stack: the tree's depth is the scene file's.
    std::vector<std::pair<travik::scene::ISceneNode*, int>> pending;
    if (node != nullptr)
    {
        pending.emplace_back(node, depth);
    }
    while (!pending.empty())
    {
        // A copy of the entry, not a reference, because the next line removes it from the vector.
        const auto [current, level] = pending.back();
        pending.pop_back();
        (void)current->getName();
        (void)GetType(current->getType());
        const auto& children = current->getChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
        {
            pending.emplace_back(const_cast<travik::scene::ISceneNode*>(&*child), level + 1);
        }
    }
}

// Opens the pre-order walk to other code. A null root visits nothing; otherwise visit must hold a
// function, since calling an empty std::function throws.
void SceneHelper::ForEachNode(travik::scene::ISceneNode* root,
                              const std::function<void(travik::scene::ISceneNode*)>& visit)
{
    forEachInTree(root, visit);
}

void SceneHelper::CopyPassBlending(travik::video::SRenderPass& pass,
                                   const travik::video::detail::renderpass::SRenderState& old)
{
    auto& state = pass.RenderState;
    // Returns early when the five blend fields already agree, so an unchanged pass is not marked
    // dirty. A blend field added to the copy below has to be added here as well, or a difference
    // in it alone would be missed.
    if (state.BlendEnable == old.BlendEnable && state.BlendEquation == old.BlendEquation &&
        state.BlendFactorSrc == old.BlendFactorSrc && state.BlendFactorDest == old.BlendFactorDest &&
        state.BlendColor == old.BlendColor)
        return;
    state.BlendEnable = old.BlendEnable;
    state.BlendEquation = old.BlendEquation;
    state.BlendFactorSrc = old.BlendFactorSrc;
    state.BlendFactorDest = old.BlendFactorDest;
    state.BlendColor = old.BlendColor;
    // Both marks are needed: the render state and the hash code derived for the pass are stale
    // once a blend field has changed.
    pass.RenderStateDirty = 1;
    pass.HashCodeDirty = 1;
}
