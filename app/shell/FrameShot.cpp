/*
 * Reads the default frame buffer back from GL and encodes it as an opaque PNG through libpng.
 */
#include "app/shell/FrameShot.h"

#include <GLES2/gl2.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

bool WriteFrameShot(const char* path, int width, int height)
{
    if (!path || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(row * static_cast<std::size_t>(height));
    // The caller's binding is remembered and put back after the read, so taking a shot does not
    // redirect later drawing.
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, including those raised by the writing
    // calls further down, so this one branch cleans up for all of them.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL rows run bottom-up.
    for (int y = height - 1; y >= 0; --y)
    {
        std::uint8_t* line = pixels.data() + row * static_cast<std::size_t>(y);
        // Alpha is forced to 255 so that blending leftovers do not make the picture see-through.
        for (int x = 0; x < width; ++x)
            line[x * 4 + 3] = 255;
        png_write_row(png, line);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show up only here.
    return std::fclose(out) == 0;
}
