#!/usr/bin/env python3
"""Writes the regression inputs that are made rather than found: for each
check of a reader's header and sizes, one input that this check alone
refuses, so that the check going missing fails the fuzz targets' regression
runs (by the harm the input then does, or by the other reason it is refused
for). Each goes into fuzz/regressions/NAME/, and the reason it must be
refused for into fuzz/regressions/NAME.refusals, which the regression driver
compares with every refusal of the input.

The bytes are made with the standard library and the damaged-content
generator's helpers (tests/fixtures/make_damaged.py); the small JPEG they
start from is ImageMagick's. Run it again after changing a reader's checks
or messages:

    python3 fuzz/make_regressions.py
"""

import os
import pathlib
import struct
import sys
import tempfile
import zlib

FUZZ = pathlib.Path(__file__).resolve().parent
ROOT = FUZZ.parent
sys.path.insert(0, str(ROOT / "tests" / "fixtures"))
import make_damaged as damaged  # noqa: E402

SIGNATURE = damaged.PNG_SIGNATURE
chunk = damaged.png_chunk


def png(width, height, depth=8, colour_type=6, data=None):
    """A PNG of the given header whose image data is `data` deflated (one
    row's worth of zeros when not given)."""
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    body = chunk(b"IDAT", zlib.compress(bytes(64) if data is None else data, 9))
    return SIGNATURE + header + body + chunk(b"IEND", b"")


def png_over_budget():
    """One pixel row over the budget, at one bit a pixel, with all the data
    deflate needs for its rows: only the budget refuses it."""
    width, height = 16385, 16384
    packer = zlib.compressobj(9)
    row = bytes(1 + (width + 7) // 8)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
    return SIGNATURE + header + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def jpeg():
    with tempfile.TemporaryDirectory() as scratch:
        return damaged.imagemagick_jpeg(scratch)


def marker_at(data, marker):
    return data.index(b"\xff" + bytes([marker]))


def jpeg_first_length_off_by_one():
    """The first segment's length one too long: the next marker is missed."""
    data = bytearray(jpeg())
    length = struct.unpack(">H", data[4:6])[0]
    data[4:6] = struct.pack(">H", length + 1)
    return bytes(data)


def jpeg_without_components():
    data = bytearray(jpeg())
    data[marker_at(data, 0xC0) + 9] = 0
    return bytes(data)


def jpeg_frame_cut():
    data = jpeg()
    return data[:marker_at(data, 0xC0) + 9]


def jpeg_scan_before_frame():
    """A scan before any frame header, and a frame header after it."""
    data = jpeg()
    at = marker_at(data, 0xC0)
    frame = data[at:at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]]
    return b"\xff\xd8\xff\xda\x00\x02" + frame + data[at + len(frame):]


def bmp_header(size, width=4, height=4, bits=24, compression=0, total=None):
    """The file header and an information header of `size` bytes (the
    fields of the 40-byte one first), then pixel rows of zeros."""
    info = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835, 0, 0)
    info = (info + bytes(size))[:max(size, 40)]
    rows = bytes(((width * bits + 31) // 32 * 4) * abs(height))
    data = info + rows
    offset = 14 + len(info)
    whole = struct.pack("<2sIHHI", b"BM", 14 + len(data), 0, 0, offset) + data
    return whole if total is None else whole[:total]


def tga(width=4, height=4, image_type=2, bits=32, colour_map_type=0, palette=(0, 0, 0), data=None):
    """A TGA header (palette: first entry, entries, bits an entry) and its
    pixels: zeros for every pixel unless given."""
    start, entries, entry_bits = palette
    header = struct.pack("<BBBHHBHHHHBB", 0, colour_map_type, image_type, start, entries, entry_bits, 0, 0,
                         width, height, bits, 0x28)
    if data is None:
        data = bytes(entries * ((entry_bits + 7) // 8)) + bytes(width * height * ((bits + 7) // 8))
    return header + data


# Each image input, the bytes, and the start of the reason it must be refused for.
IMAGES = {
    "png-header-cut": (lambda: png(4, 4)[:18], "the PNG is cut short before its header (IHDR) ends"),
    "png-colour-type-unknown": (lambda: png(4, 4, colour_type=5), "the PNG has an unknown colour type 5"),
    "png-no-pixels": (lambda: png(0, 4), "the PNG has no pixels: it declares 0 x 4"),
    "png-over-pixel-budget": (png_over_budget, "the PNG declares 16385 x 16384 pixels, more than the"),
    "png-image-data-short": (lambda: png(16384, 16384),
                             "the PNG declares 16384 x 16384 pixels, but holds only"),
    "png-without-image-data": (
        lambda: SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)) + chunk(b"IEND", b""),
        "the PNG declares 1 x 1 pixels, but holds only 0 bytes of image data"),
    "jpeg-segment-length-wrong": (jpeg_first_length_off_by_one, "the JPEG is damaged before its frame header"),
    "jpeg-frame-without-components": (jpeg_without_components,
                                      "the JPEG frame header is damaged (0 components)"),
    "jpeg-sampling-past-four": (damaged.oversampled_jpeg,
                                "the JPEG frame header is damaged (a sampling of 15 by 1)"),
    "jpeg-frame-header-cut": (jpeg_frame_cut, "the JPEG is cut short before its frame header"),
    "jpeg-scan-before-frame-header": (jpeg_scan_before_frame, "the JPEG is cut short before its frame header"),
    "jpeg-data-short": (lambda: damaged.with_jpeg_size(jpeg(), 16384, 16384),
                        "the JPEG declares 16384 x 16384 pixels, but holds only"),
    # Its information header's size, read past the cut, would be refused as unknown.
    "bmp-header-cut": (lambda: bmp_header(0)[:20], "the BMP is cut short before its header ends"),
    "bmp-header-unknown": (lambda: bmp_header(64), "the BMP has an unknown header of 64 bytes"),
    "bmp-information-header-cut": (lambda: bmp_header(124, total=60),
                                   "the BMP is cut short before its header ends"),
    "bmp-run-length": (lambda: damaged.bmp(4, 2, bytes([4, 1, 0, 0, 4, 1, 0, 1]), bits=8, compression=1),
                       "the BMP is run-length encoded, which is not supported"),
    "bmp-compression-unknown": (lambda: bmp_header(40, compression=4),
                                "the BMP has an unsupported compression 4"),
    "bmp-depth-unknown": (lambda: bmp_header(40, bits=7), "the BMP has an unsupported depth of 7 bits"),
    "bmp-pixel-data-short": (lambda: damaged.bmp(16384, 16384, b""),
                             "the BMP declares 16384 x 16384 pixels, but holds only 0 bytes"),
    # A TGA is known by its header fields alone: each of these declares more
    # pixels than it holds, which only a file taken for a TGA is refused for.
    "tga-header-cut": (lambda: tga(1, 1)[:17], "unknown image type"),
    "tga-colour-map-type-unknown": (lambda: tga(64, 64, colour_map_type=2, data=b""), "unknown image type"),
    "tga-indexed-type-wrong": (
        lambda: tga(64, 64, colour_map_type=1, image_type=2, bits=8, palette=(0, 2, 24), data=bytes(6)),
        "unknown image type"),
    "tga-indexed-depth-wrong": (
        lambda: tga(64, 64, colour_map_type=1, image_type=1, bits=24, palette=(0, 2, 24), data=bytes(6)),
        "unknown image type"),
    "tga-type-unknown": (lambda: tga(64, 64, image_type=5, data=b""), "unknown image type"),
    "tga-depth-unknown": (lambda: tga(64, 64, bits=7, data=b""), "unknown image type"),
    "tga-palette-empty": (lambda: tga(colour_map_type=1, image_type=1, bits=8, palette=(0, 0, 24)),
                          "the TGA has a colour map of no entries"),
    "tga-no-pixels": (lambda: tga(0, 4), "the TGA has no pixels: it declares 0 x 4"),
    "tga-pixel-data-short": (lambda: tga(16384, 16384, data=b""),
                             "the TGA declares 16384 x 16384 pixels, but holds only 0 bytes of pixel data"),
    "tga-run-length-data-short": (lambda: tga(16384, 16384, image_type=10, data=bytes([0xFF, 0, 0, 255, 255]) * 200),
                                  "the TGA declares 16384 x 16384 pixels, but holds only 1000 bytes of run-length"),
}


def channelless_xm():
    with tempfile.TemporaryDirectory() as scratch:
        path = pathlib.Path(scratch) / "module.xm"
        damaged.channelless_xm(path)
        return path.read_bytes()


SOUNDS = {
    "xm-without-channels-never-ends": (channelless_xm, "Cannot decode stream: the xm module has no channels."),
}


def write(target, inputs):
    folder = FUZZ / "regressions" / target
    folder.mkdir(parents=True, exist_ok=True)
    lines = ["# Made by fuzz/make_regressions.py: each input, and the start of the reason it must be",
             "# refused for, every time it is read."]
    for name, (make, reason) in inputs.items():
        (folder / name).write_bytes(make())
        lines.append(name + "\t" + reason)
    (FUZZ / "regressions" / (target + ".refusals")).write_text("\n".join(lines) + "\n")


def main():
    write("image", IMAGES)
    write("audio", SOUNDS)


if __name__ == "__main__":
    os.umask(0o022)
    main()
