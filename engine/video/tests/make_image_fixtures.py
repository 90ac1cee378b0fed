#!/usr/bin/python3
"""Writes the image fixtures of the loader tests into a folder; with
--decode FILE, decodes what a writer under test produced.

Every fixture NAME.EXT is made by an outside tool (Pillow, ImageMagick or
cjpeg), or by hand where no tool writes that kind of file, and comes with
NAME.EXT.rgba: the pixels as the outside decoder sees them, as width, height
(two little-endian 32-bit words) and then 8-bit RGBA rows from the top.
"""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

W, H = 37, 23


def pattern():
    y, x = np.mgrid[0:H, 0:W]
    a = np.zeros((H, W, 4), np.uint8)
    a[..., 0] = (x * 7) % 256
    a[..., 1] = (y * 11) % 256
    a[..., 2] = (x * y) % 256
    a[..., 3] = (x * 13 + y * 5) % 256
    return a


def write_reference(path, rgba):
    h, w = rgba.shape[:2]
    with open(path + ".rgba", "wb") as f:
        f.write(struct.pack("<II", w, h))
        f.write(np.ascontiguousarray(rgba, np.uint8).tobytes())


def pillow_reference(path):
    with Image.open(path) as im:
        write_reference(path, np.asarray(im.convert("RGBA")))


def magick_reference(path):
    out = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    with Image.open(path) as im:
        w, h = im.size
    write_reference(path, np.frombuffer(out, np.uint8).reshape(h, w, 4))


def magick(source, options, target):
    subprocess.run(["convert", source] + options + [target.split(":", 1)[0] + ":" + target.split(":", 1)[1]]
                   if ":" in target else ["convert", source] + options + [target], check=True)


def djpeg_reference(path):
    # Plain upsampling, as the loader asks libjpeg for. djpeg exits with 2
    # when it decoded the file with warnings.
    run = subprocess.run(["djpeg", "-nosmooth", "-ppm", path], capture_output=True)
    assert run.returncode in (0, 2) and run.stdout, (path, run.stderr)
    ppm = run.stdout
    with open(path + ".ppm", "wb") as f:
        f.write(ppm)
    with Image.open(path + ".ppm") as im:
        write_reference(path, np.asarray(im.convert("RGBA")))
    os.remove(path + ".ppm")


def rle4_bmp(path):
    """An RLE4 bitmap written by hand (no tool here writes one): 8 x 4
    pixels, runs, an absolute run and end codes."""
    width, height = 8, 4
    palette = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
    codes = bytes([
        8, 0x12,              # row 0: 1 2 1 2 1 2 1 2
        0, 0,                 # end of row
        0, 4, 0x34, 0x12,     # row 1: absolute 3 4 1 2
        3, 0x44,              # then 4 4 4
        1, 0x30,              # a run starting on a low nibble: 3
        0, 0,
        3, 0x31,              # row 2: 3 1 3, the rest left at index 0
        0, 0,
        8, 0x40,              # row 3: 4 0 4 0 4 0 4 0
        0, 1,                 # end of bitmap
    ])
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 2, len(codes), 2835, 2835, len(palette), 0)
    pal = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    offset = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", offset + len(codes), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + pal + codes)


def top_down_bmp(source, target):
    """The same bitmap with its rows stored top-down: the height negated and
    the rows reversed (ImageMagick and Pillow write bottom-up only, and both
    read either order)."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bpp, = struct.unpack_from("<H", data, 28)
    pitch = ((width * bpp + 7) // 8 + 3) & ~3
    rows = [data[offset + r * pitch:offset + (r + 1) * pitch] for r in range(height)]
    struct.pack_into("<i", data, 22, -height)
    data[offset:offset + pitch * height] = b"".join(reversed(rows))
    with open(target, "wb") as f:
        f.write(data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    os.chdir(folder)
    rgba = pattern()
    Image.fromarray(rgba, "RGBA").save("source_rgba.png")
    Image.fromarray(rgba[..., :3], "RGB").save("source_rgb.png")

    # Pictures the PVR writer turns into textures.
    Image.fromarray(rgba[:16, :16], "RGBA").save("square16.png")
    Image.fromarray(np.tile(rgba[..., :3], (6, 7, 1))[:128, :256], "RGB").save("wide256.png")
    for face in range(6):
        Image.fromarray(np.roll(rgba[:4, :4], face * 5), "RGBA").save("face%d.png" % face)
    for name in ["square16.png"] + ["face%d.png" % face for face in range(6)]:
        pillow_reference(name)

    # PNG: each colour type and depth, from Pillow and ImageMagick.
    Image.fromarray(rgba[..., :3], "RGB").save("rgb8.png")
    Image.fromarray(rgba, "RGBA").save("rgba8.png")
    paletted = Image.fromarray(rgba[..., :3], "RGB").quantize(16)
    paletted.save("palette.png")
    paletted.save("palette_trns.png", transparency=3)
    Image.fromarray(rgba[..., 1], "L").convert("1").save("grey1.png")
    Image.fromarray(rgba[..., [0, 3]], "LA").save("greyalpha.png")
    magick("source_rgba.png", ["-interlace", "PNG"], "interlaced.png")
    for name in ["rgb8.png", "rgba8.png", "palette.png", "palette_trns.png", "grey1.png", "greyalpha.png",
                 "interlaced.png"]:
        pillow_reference(name)
    # 16-bit samples: libpng keeps the high byte, as Pillow does for RGB.
    grey16 = (rgba[..., 0].astype(np.uint16) << 8) | rgba[..., 2]
    Image.fromarray(grey16.astype(np.uint16), "I;16").save("grey16.png")
    grey = rgba[..., 0]
    write_reference("grey16.png", np.dstack([grey, grey, grey, np.full_like(grey, 255)]))
    magick("source_rgb.png", ["-depth", "16"], "PNG48:rgb16.png")
    pillow_reference("rgb16.png")

    # JPEG from cjpeg: baseline, grey and progressive; djpeg gives the pixels.
    Image.fromarray(rgba[..., :3], "RGB").save("source.ppm")
    Image.fromarray(rgba[..., 1], "L").save("source.pgm")
    for name, options, source in [("baseline.jpg", [], "source.ppm"),
                                  ("progressive.jpg", ["-progressive"], "source.ppm"),
                                  ("grey.jpg", [], "source.pgm")]:
        with open(name, "wb") as f:
            subprocess.run(["cjpeg", "-quality", "90"] + options + [source], check=True, stdout=f)
        djpeg_reference(name)
    # JPEG from ImageMagick, damaged the way files from cameras and editors
    # often are, in ways libjpeg recovers from: stray bytes before the
    # quantisation table and before the start of scan; the scan data cut
    # short. djpeg decodes each with a warning.
    magick("source_rgb.png", ["-quality", "85"], "magick.jpg")
    with open("magick.jpg", "rb") as f:
        clean = f.read()
    dqt = clean.index(b"\xff\xdb")
    sos = clean.index(b"\xff\xda")
    stray = clean[:dqt] + b"\x00\x17\x42" + clean[dqt:sos] + b"\x12\x34" + clean[sos:]
    with open("stray.jpg", "wb") as f:
        f.write(stray)
    with open("cut.jpg", "wb") as f:
        f.write(clean[:sos + (len(clean) - sos) * 2 // 3])
    # A restart marker of the wrong number: libjpeg resynchronises.
    with open("restart.jpg", "wb") as f:
        subprocess.run(["cjpeg", "-quality", "90", "-restart", "1B", "source.ppm"], check=True, stdout=f)
    with open("restart.jpg", "rb") as f:
        data = bytearray(f.read())
    sos = data.index(b"\xff\xda")
    markers = [i for i in range(sos, len(data) - 1) if data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7]
    data[markers[2] + 1] = 0xD0 + (data[markers[2] + 1] - 0xD0 + 3) % 8
    with open("restart.jpg", "wb") as f:
        f.write(data)
    for name in ["magick.jpg", "stray.jpg", "cut.jpg", "restart.jpg"]:
        djpeg_reference(name)

    # BMP from ImageMagick: 24 bits, palettes of 1, 4 and 8 bits (RLE8), 16-bit
    # and 32-bit bit fields.
    magick("source_rgb.png", [], "BMP3:rgb24.bmp")
    magick("source_rgb.png", ["-monochrome"], "BMP3:mono.bmp")
    magick("source_rgb.png", ["-colors", "12"], "BMP3:pal4.bmp")
    magick("source_rgb.png", ["-colors", "40", "-compress", "RLE"], "BMP3:rle8.bmp")
    magick("source_rgb.png", ["-define", "bmp:subtype=RGB565"], "BMP:rgb565.bmp")
    magick("source_rgba.png", [], "BMP:argb32.bmp")
    magick("source_rgb.png", ["-colors", "12"], "BMP:pal4v5.bmp")
    for name in ["rgb24.bmp", "mono.bmp", "pal4.bmp", "rle8.bmp", "rgb565.bmp", "argb32.bmp", "pal4v5.bmp"]:
        magick_reference(name)
    rle4_bmp("rle4.bmp")
    pillow_reference("rle4.bmp")
    # Top-down rows: ImageMagick's own decoder gives the pixels, and Pillow
    # must agree with it.
    for name in ["rgb24", "pal4", "argb32", "rgb565"]:
        top_down_bmp(name + ".bmp", name + "top.bmp")
        magick_reference(name + "top.bmp")
        with Image.open(name + "top.bmp") as im:
            seen = np.asarray(im.convert("RGBA"))
        with open(name + "top.bmp.rgba", "rb") as f:
            f.read(8)
            expected = np.frombuffer(f.read(), np.uint8).reshape(seen.shape)
        # 5- and 6-bit channels are widened with different rounding.
        assert np.abs(seen[..., :3].astype(int) - expected[..., :3]).max() <= 1, name

    # DDS from ImageMagick: DXT1 with its chain, DXT5, uncompressed 32 and 24
    # bits (the latter with an incomplete chain and a complete one).
    y, x = np.mgrid[0:64, 0:64]
    square = np.dstack([x * 4, y * 4, (x * y) % 256, (x + y) * 2]).astype(np.uint8)
    Image.fromarray(square, "RGBA").save("square64.png")
    for name, options in [("dxt1.dds", ["-define", "dds:compression=dxt1", "-define", "dds:mipmaps=6"]),
                          ("dxt5.dds", ["-define", "dds:compression=dxt5", "-define", "dds:mipmaps=0"]),
                          ("rgba.dds", ["-define", "dds:compression=none", "-define", "dds:mipmaps=0"]),
                          ("rgb.dds", ["-alpha", "off", "-define", "dds:compression=none",
                                       "-define", "dds:mipmaps=6"]),
                          ("rgb3.dds", ["-alpha", "off", "-define", "dds:compression=none",
                                        "-define", "dds:mipmaps=2"])]:
        magick("square64.png", options, name)
    for name in ["rgba.dds", "rgb.dds"]:
        magick_reference(name)
    # A cube map: six 4 x 4 faces written by ImageMagick with their whole
    # chains (4, 2 and 1 pixels), put one after another behind the first
    # face's header with the cube-map flags set.
    faces = []
    for face in range(6):
        name = "cubeface%d.dds" % face
        magick("face%d.png" % face, ["-define", "dds:compression=none", "-define", "dds:mipmaps=2"], name)
        magick_reference(name)
        with open(name, "rb") as f:
            faces.append(f.read())
    cube = bytearray(faces[0][:128])
    caps, caps2 = struct.unpack_from("<II", cube, 108)
    struct.pack_into("<II", cube, 108, caps | 0x8, caps2 | 0x200 | 0xFC00)
    with open("cube.dds", "wb") as f:
        f.write(bytes(cube) + b"".join(face[128:] for face in faces))

    # TGA: ImageMagick writes bottom-up files, Pillow top-down and RLE ones.
    magick("source_rgb.png", [], "TGA:rgb24.tga")
    magick("source_rgba.png", ["-compress", "RLE"], "TGA:rgba32rle.tga")
    Image.fromarray(rgba[..., :3], "RGB").save("rgb24top.tga", orientation=1)
    Image.fromarray(rgba, "RGBA").save("rgba32toprle.tga", orientation=1, compression="tga_rle")
    # 16 bits without alpha: ImageMagick leaves the descriptor's alpha-bit
    # count at 0 and the top bit of every pixel clear.
    magick("source_rgb.png", ["-depth", "5"], "TGA:rgb16.tga")
    magick("source_rgb.png", ["-depth", "5", "-compress", "RLE"], "TGA:rgb16rle.tga")
    for name in ["rgb24.tga", "rgba32rle.tga", "rgb24top.tga", "rgba32toprle.tga", "rgb16.tga", "rgb16rle.tga"]:
        pillow_reference(name)


def decode(path):
    """Pillow's view of a written file: FILE.rgba, the mode in FILE.mode and,
    for 16-bit grey, the samples in FILE.u16."""
    pillow_reference(path)
    with Image.open(path) as im:
        with open(path + ".mode", "w") as f:
            f.write(im.mode)
        if im.mode.startswith("I"):
            np.asarray(im).astype("<u2").tofile(path + ".u16")


if __name__ == "__main__":
    if sys.argv[1] == "--decode":
        decode(sys.argv[2])
    else:
        main(sys.argv[1])
