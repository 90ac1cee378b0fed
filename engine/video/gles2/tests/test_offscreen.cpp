// The offscreen context every GL test draws in: cleared colours read back
// top row first, as the pictures the tests leave behind are written.
#include "engine/testing/gl/OffscreenGL.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

namespace
{

TEST(OffscreenGL, ClearsAndReadsBackTopRowFirst)
{
    travik::test::COffscreenGL gl(8, 4);
    ASSERT_TRUE(gl.valid()) << gl.failure();
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 2, 8, 2); // GL rows 2..3 are the top two rows
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    EXPECT_EQ(gl.pixel(0, 0), 0x0000FFFFu);
    EXPECT_EQ(gl.pixel(7, 3), 0xFF0000FFu);
    const auto rgba = gl.readPixels();
    ASSERT_EQ(rgba.size(), 8u * 4u * 4u);
    EXPECT_EQ(rgba[2], 255); // top-left blue
    EXPECT_EQ(rgba[(3 * 8) * 4], 255); // bottom-left red
}

} // namespace
