// Billboard nodes of the billboard database turned toward a camera, checked
// against a numpy/scipy reference and the worked examples.
#include "engine/collada/tests/BillboardTestSupport.h"
#include "engine/testing/TestPaths.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace travik::collada::test
{
namespace
{

using core::vector3df;

// Applies the matrix to a direction in place on the by-value copy, so the caller's vector stays as
// it was. A node's position has no part in the result: a node moved to (1, 2, 3) but not turned
// still gives (0, 0, 1) for (0, 0, 1).
vector3df direction(const core::matrix4& m, vector3df v)
{
    m.rotateVect(v);
    return v;
}

// The tolerance is absolute and holds for each component by itself, so a failure names the axis
// that is off.
void expectNear(const vector3df& actual, const vector3df& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Each value gets its space in front, so calls can follow one another on a line. The digits
// written depend on the precision the caller set on the stream.
void append(std::ostringstream& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        out << ' ' << values[i];
    }
}

// The reference's world matrix for each line of input.
std::vector<std::vector<float>> reference(const std::string& input, const std::string& folder)
{
    // popen with "r" only reads from the child process, so the input goes through a file that the
    // shell redirects into the script. It has to be closed, and so flushed, before the script
    // starts.
    const std::string file = folder + "/billboard-cases.txt";
    FILE* out = std::fopen(file.c_str(), "w");
    std::fputs(input.c_str(), out);
    std::fclose(out);
    const std::string command =
        "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/billboard_reference.py' < '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<float>> results;
    std::vector<float> row(16);
    // Stops at the first row that does not yield sixteen numbers. Broken or short output therefore
    // gives fewer rows, which the caller's size check catches.
    while (pipe && std::fscanf(pipe, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &row[0], &row[1], &row[2],
                               &row[3], &row[4], &row[5], &row[6], &row[7], &row[8], &row[9], &row[10], &row[11],
                               &row[12], &row[13], &row[14], &row[15]) == 16)
    {
        results.push_back(row);
    }
    // pclose gives 0 only when the script ended normally with exit code 0. A pipe that never
    // opened counts as -1, so it fails here too and pclose is not called on null.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0);
    return results;
}

TEST_F(BillboardTest, AxialBillboardsTurnAboutTheirUpAxisTowardTheCamera)
{
    auto* axial = dynamic_cast<CBillboardSceneNode*>(node("axial"));
    ASSERT_NE(axial, nullptr);
    // The world transforms are read right after look with no update in between, so these tests
    // count on it to bring the nodes up to date as well as to place the camera.
    look({10, 0, 0}, {0, 0, 0});
    // The front (0, 0, 1) turns to face the camera on +x; the child follows.
    expectNear(direction(axial->getAbsoluteTransformation(), {0, 0, 1}), {1, 0, 0});
    expectNear(direction(node("axial-column")->getAbsoluteTransformation(), {0, 0, 1}), {1, 0, 0});
    expectNear(direction(axial->getAbsoluteTransformation(), {0, 1, 0}), {0, 1, 0});
    // Behind: a half turn.
    look({0, 0, -10}, {0, 0, 0});
    expectNear(direction(axial->getAbsoluteTransformation(), {0, 0, 1}), {0, 0, -1});
    // Checking x as well tells a half turn about y from a mirroring in z, which would leave x
    // alone.
    expectNear(direction(axial->getAbsoluteTransformation(), {1, 0, 0}), {-1, 0, 0});
    // A camera above only turns the front within the horizontal plane.
    look({3, 8, 3}, {0, 0, 0});
    // The camera's height of 8 drops out: (3, 0, 3) normalized is about (0.707, 0, 0.707).
    const float half = std::sqrt(0.5f);
    expectNear(direction(axial->getAbsoluteTransformation(), {0, 0, 1}), {half, 0, half});
}

// Two parent poses, three eyes and four billboards give 24 cases. Their inputs are gathered first,
// so the script runs once, and its row i belongs to actual[i] and labels[i]; the three must be
// filled in the same order.
TEST_F(BillboardTest, EveryModeMatchesTheReferenceUnderAMovedParent)
{
    const char* names[] = {"axial", "skewed", "free", "plane"};
    struct SPose
    {
        vector3df position;
        core::quaternion rotation;
        vector3df scale;
    };
    const SPose parents[] = {{{0, 0, 0}, core::quaternion(), {1, 1, 1}},
                             {{1, 2, 3}, core::quaternion(vector3df(0.3f, -0.5f, 0.2f)), {2, 2, 2}}};
    const vector3df eyes[] = {{10, 0, 0}, {-4, 6, -9}, {2, -3, 7}};
    std::ostringstream input;
    // Nine significant digits are enough to bring a float back exactly; the stream's default of
    // six would feed the reference slightly different inputs.
    input.precision(9);
    std::vector<std::string> labels;
    std::vector<core::matrix4> actual;
    for (const SPose& parent : parents)
    {
        m_top->setPosition(parent.position);
        m_top->setRotation(parent.rotation);
        m_top->setScale(parent.scale);
        for (const char* name : names)
        {
            // A relative turn and offset of the billboard's own.
            node(name)->setPosition(vector3df(0.5f, -0.25f, 1.0f));
            node(name)->setRotation(core::quaternion(vector3df(0.1f, 0.2f, 0.0f)));
        }
        for (const vector3df& eye : eyes)
        {
            look(eye, {0, 0, 0});
            for (const char* name : names)
            {
                auto* billboard = static_cast<CBillboardSceneNode*>(node(name));
                const SBillboard* data = billboard->getBillboard();
                ASSERT_NE(data, nullptr);
                // One case is one line of 59 numbers: mode and alignment, normal, up, parent
                // matrix, eye, view matrix and the billboard's relative matrix. The script reads
                // them by position, so a change of order here needs the same change there.
                input << data->mode << ' ' << data->alignment;
                append(input, data->normal, 3);
                append(input, data->up, 3);
                append(input, m_top->getAbsoluteTransformation().pointer(), 16);
                const vector3df e = m_camera->getAbsolutePosition();
                input << ' ' << e.x << ' ' << e.y << ' ' << e.z;
                append(input, m_camera->getViewMatrix().pointer(), 16);
                append(input, billboard->getRelativeTransformation().pointer(), 16);
                input << '\n';
                // The eye's x is enough to tell the three eyes apart (10, -4, 2). The parent pose
                // is not in the label.
                labels.push_back(std::string(name) + " eye " + std::to_string(eye.x));
                // Stored by value, because the next look changes the node's matrix.
                actual.push_back(billboard->getAbsoluteTransformation());
            }
        }
    }
    const std::vector<std::vector<float>> expected = reference(input.str(), m_root.string());
    // Must end the test on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
    {
        for (int e = 0; e < 16; ++e)
        {
            EXPECT_NEAR(actual[i][e], expected[i][e], 2e-4f) << labels[i] << " element " << e;
        }
    }
}

TEST_F(BillboardTest, ViewPlaneBillboardsShareOneOrientation)
{
    scene::ISceneNode* plane = node("plane");
    scene::ISceneNode* free = node("free");
    look({0, 0, -10}, {0, 0, 0});
    const core::matrix4 planeHere = plane->getAbsoluteTransformation();
    const core::matrix4 freeHere = free->getAbsoluteTransformation();
    // The front of both faces the camera straight ahead.
    expectNear(direction(planeHere, {0, 0, 1}), {0, 0, -1});
    expectNear(direction(freeHere, {0, 0, 1}), {0, 0, -1});
    // Moved aside with their parent (the place they turn about): the
    // view-plane one keeps its turn, the other one looks at the camera from
    // its new place.
    m_top->setPosition(vector3df(6, 0, 0));
    // Takes up the parent's move without calling look, so the camera stays at (0, 0, -10).
    m_top->updateAbsolutePosition(true);
    expectNear(direction(plane->getAbsoluteTransformation(), {0, 0, 1}), {0, 0, -1});
    const vector3df toward = direction(free->getAbsoluteTransformation(), {0, 0, 1});
    // From (6, 0, 0) the camera lies along (-6, 0, -10), which is about (-0.514, 0, -0.857) at
    // unit length.
    expectNear(toward, (m_camera->getAbsolutePosition() - vector3df(6, 0, 0)).normalize());
}

TEST_F(BillboardTest, NormalAlongUpCollapsesTheSubtreeOntoTheParent)
{
    m_top->setPosition(vector3df(1, 2, 3));
    node("flat")->setPosition(vector3df(4, 0, 0));
    look({0, 5, 10}, {0, 0, 0});
    // Read from the child, to show that the collapse reaches the nodes below the billboard.
    const core::matrix4& world = node("flat-column")->getAbsoluteTransformation();
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            EXPECT_EQ(world(row, column), 0.0f) << row << ", " << column;
        }
    }
    // The billboard's own offset of 4 in x is gone too: only the parent's position is left.
    EXPECT_EQ(world.getTranslation(), vector3df(1, 2, 3));
}

TEST_F(BillboardTest, WithoutACameraTheNodeIsAnOrdinaryNode)
{
    m_top->setPosition(vector3df(1, 2, 3));
    node("axial")->setPosition(vector3df(0, 1, 0));
    m_top->updateAbsolutePosition(true);
    EXPECT_TRUE(node("axial")->getAbsoluteTransformation().isIdentity() == false);
    // Parent and own offset simply add up: (1, 2, 3) + (0, 1, 0). The values are small whole
    // numbers, exact in float, so plain equality works.
    EXPECT_EQ(node("axial")->getAbsoluteTransformation().getTranslation(), vector3df(1, 3, 3));
    expectNear(direction(node("axial")->getAbsoluteTransformation(), {0, 0, 1}), {0, 0, 1});
    // A camera, then none again.
    look({10, 0, 0}, {0, 0, 0});
    m_scene->camera = nullptr;
    node("axial")->setPosition(vector3df(0, 2, 0));
    m_top->updateAbsolutePosition(true);
    // The new offset of 2 counts and the turn toward the earlier camera must not linger, hence the
    // front back at (0, 0, 1).
    EXPECT_EQ(node("axial")->getAbsoluteTransformation().getTranslation(), vector3df(1, 4, 3));
    expectNear(direction(node("axial")->getAbsoluteTransformation(), {0, 0, 1}), {0, 0, 1});
}

TEST_F(BillboardTest, LosingTheCameraTakesUpTheMovesMadeMeanwhile)
{
    m_top->updateAbsolutePosition(true);
    look({10, 0, 0}, {0, 0, 0});
    m_top->setPosition(vector3df(1, 2, 3));
    // This update runs while the camera still turns the billboard. The changed flag is then
    // cleared by hand, so the last update cannot lean on it to learn that the node's transform
    // without a camera is out of date.
    m_top->updateAbsolutePosition(true);
    // A later frame in which the root did not move, without a camera.
    m_top->setFlags(m_top->getFlags() & ~scene::ISceneNode::ESNF_ABSOLUTE_CHANGED);
    m_scene->camera = nullptr;
    m_top->updateAbsolutePosition(true);
    EXPECT_EQ(node("axial")->getAbsoluteTransformation().getTranslation(), vector3df(1, 2, 3));
    expectNear(direction(node("axial")->getAbsoluteTransformation(), {0, 0, 1}), {0, 0, 1});
}

TEST_F(BillboardTest, BoxesHoldEveryOrientation)
{
    // Distance from the origin to the column's farthest corner (1, 4, 1): 1 + 16 + 1 = 18, so h is
    // about 4.243.
    const float h = std::sqrt(18.0f);
    // Axial about y over the column (-1,0,-1)-(1,4,1): wide across, as tall.
    const core::aabbox3d<float>& axial = node("axial")->getBoundingBox();
    // Turning about y keeps heights, so y stays 0 to 4. Across, the box takes the full h, although
    // the corner is only sqrt(2) away from the y axis.
    expectNear(axial.minEdge, {-h, 0, -h});
    expectNear(axial.maxEdge, {h, 4, h});
    // An up axis off the coordinate axes: the cube.
    const core::aabbox3d<float>& skewed = node("skewed")->getBoundingBox();
    expectNear(skewed.minEdge, {-h, -h, -h});
    expectNear(skewed.maxEdge, {h, h, h});
    const core::aabbox3d<float>& free = node("free")->getBoundingBox();
    expectNear(free.maxEdge, {h, h, h});

    // In the world: through the parent only, the billboard's turn left out.
    m_top->setPosition(vector3df(10, 0, 0));
    look({0, 0, -10}, {0, 0, 0});
    const core::aabbox3d<float>& world = node("axial")->getTransformedBoundingBox();
    // The parent's 10 shifts x alone, to about 5.757 up to 14.243; y and z match the local box.
    expectNear(world.minEdge, {10 - h, 0, -h});
    expectNear(world.maxEdge, {10 + h, 4, h});
}

} // namespace
} // namespace travik::collada::test
