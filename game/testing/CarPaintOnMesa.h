#pragma once

// What the tests that look at a car's painted textures on Mesa share: a
// frame of 96 x 64 pixels, a texture drawn unfiltered over a rectangle of
// it, the frame read back top row first, and the count of pixels that
// differ from a picture of game/car/tests/data/car64 (which
// car_paint_reference.py works out with numpy from the same images and
// colours, without the game's code).
#include "engine/testing/TestPaths.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/textures/ITexture.h"

#include <GLES2/gl2.h>
#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace game_test
{

constexpr int CarPaintFrameWidth = 96;
constexpr int CarPaintFrameHeight = 64;

inline GLuint compileCarPaintShader(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Draws the texture unfiltered over the pixel rectangle (x, y from the top
// left of the frame), the texture's row 0 (the image's top row) at the top.
inline void drawTextureUnfiltered(const boost::intrusive_ptr<travik::video::ITexture>& texture, int x, int y, int w,
                                  int h)
{
    const auto* glTexture = static_cast<const travik::video::CCommonGLDriverBase::CTextureBase*>(texture.get());
    ASSERT_NE(glTexture->GLName, 0u);
    const char* vertex = "attribute vec2 p; attribute vec2 t; varying mediump vec2 v;"
                         "void main() { v = t; gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fragment = "uniform sampler2D s; varying mediump vec2 v;"
                           "void main() { gl_FragColor = texture2D(s, v); }";
    const GLuint program = glCreateProgram();
    glAttachShader(program, compileCarPaintShader(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compileCarPaintShader(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(program, 0, "p");
    glBindAttribLocation(program, 1, "t");
    glLinkProgram(program);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glTexture->GLName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUniform1i(glGetUniformLocation(program, "s"), 0);
    const float left = 2.0f * x / CarPaintFrameWidth - 1.0f;
    const float right = 2.0f * (x + w) / CarPaintFrameWidth - 1.0f;
    const float top = 1.0f - 2.0f * y / CarPaintFrameHeight;
    const float bottom = 1.0f - 2.0f * (y + h) / CarPaintFrameHeight;
    const float quad[] = {left, bottom, 0, 1, right, bottom, 1, 1, left, top, 0, 0, right, top, 1, 0};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, quad);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, quad + 2);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glUseProgram(0);
    glDeleteProgram(program);
}

// The frame's pixels as RGBA bytes, top row first, every alpha 255.
inline std::vector<std::uint8_t> readCarPaintFrame()
{
    glFinish();
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(CarPaintFrameWidth) * CarPaintFrameHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, CarPaintFrameWidth, CarPaintFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<std::uint8_t> pixels(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(CarPaintFrameWidth) * 4;
    for (int y = 0; y < CarPaintFrameHeight; ++y)
        std::memcpy(&pixels[(CarPaintFrameHeight - 1 - y) * row], &bottomUp[y * row], row);
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    return pixels;
}

// The picture of game/car/tests/data/car64 decoded by PIL into RGBA bytes
// (read from the decoder's output: no file is left behind).
inline std::vector<std::uint8_t> carPaintPicture(const std::string& name)
{
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                                travik::test::sourceDir() + "/game/car/tests/data/car64/" + name + "'";
    std::vector<std::uint8_t> rgba;
    FILE* decoder = popen(command.c_str(), "r");
    EXPECT_NE(decoder, nullptr);
    if (decoder == nullptr)
        return rgba;
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, decoder)) > 0)
        rgba.insert(rgba.end(), buffer, buffer + got);
    EXPECT_EQ(pclose(decoder), 0);
    return rgba;
}

// Pixels of the frame's left `columns` columns that differ from the picture
// by more than one step in any colour channel; -1 when the sizes differ.
// `first` gets "x,y" of the first that differs.
inline int differingFromCarPicture(const std::vector<std::uint8_t>& frame, const std::string& picture, int columns,
                                   std::string* first = nullptr)
{
    const std::vector<std::uint8_t> reference = carPaintPicture(picture);
    EXPECT_EQ(reference.size(), frame.size());
    if (reference.size() != frame.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < CarPaintFrameHeight; ++y)
    {
        for (int x = 0; x < columns; ++x)
        {
            const std::size_t at = (static_cast<std::size_t>(y) * CarPaintFrameWidth + x) * 4;
            for (int c = 0; c < 3; ++c)
            {
                if (std::abs(frame[at + c] - reference[at + c]) > 1)
                {
                    if (differing == 0 && first != nullptr)
                        *first = std::to_string(x) + "," + std::to_string(y);
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

} // namespace game_test
