#!/usr/bin/env python3
"""Writes src/res/setup_icon.ico from the two XPM drawings of the icon.

The XPM files (setup_icon_32.xpm, setup_icon_16.xpm) are the drawing; the
.ico is what the resource compiler takes. Each image is stored as a 16-colour
device-independent bitmap (4 bits per pixel, the standard 16-colour palette)
with an AND mask, the largest first. Run it after changing a drawing:

    scripts/make-icon.py            # rewrites src/res/setup_icon.ico
    scripts/make-icon.py --check    # exits with 1 if the .ico is out of date
"""
import os
import re
import struct
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(TOP, "src", "res")
DRAWINGS = ["setup_icon_32.xpm", "setup_icon_16.xpm"]
ICON_FILE = os.path.join(RES, "setup_icon.ico")

# The 16 colours of the standard palette, in palette order.
PALETTE = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]


def read_xpm(path):
    """The image as rows of palette indexes, None for a transparent pixel."""
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"([^"]*)"', f.read())
    width, height, colours, chars = (int(v) for v in strings[0].split()[:4])
    if chars != 1:
        sys.exit(f"{path}: one character per pixel expected")
    table = {}
    for line in strings[1:1 + colours]:
        key, kind, value = line[0], line[2], line[4:].strip()
        if kind != "c":
            sys.exit(f"{path}: colour line '{line}' not understood")
        if value.lower() == "none":
            table[key] = None
        else:
            rgb = int(value.lstrip("#"), 16)
            if rgb not in PALETTE:
                sys.exit(f"{path}: colour {value} is not one of the 16 palette colours")
            table[key] = PALETTE.index(rgb)
    rows = strings[1 + colours:1 + colours + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{path}: pixel rows do not match {width} x {height}")
    return width, height, [[table[c] for c in row] for row in rows]


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def icon_image(width, height, pixels):
    """BITMAPINFOHEADER, palette, XOR bitmap and AND mask, rows bottom-up."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, 0, 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0)
                       for c in PALETTE)
    colour_rows = b""
    mask_rows = b""
    for row in reversed(pixels):
        nibbles = [0 if p is None else p for p in row]
        colour_rows += padded(bytes((nibbles[i] << 4) | nibbles[i + 1]
                                    for i in range(0, width, 2)))
        bits = [1 if p is None else 0 for p in row]
        mask_rows += padded(bytes(sum(bits[i + b] << (7 - b) for b in range(8))
                                  for i in range(0, width, 8)))
    size_image = len(colour_rows) + len(mask_rows)
    header = header[:20] + struct.pack("<I", size_image) + header[24:]
    return header + palette + colour_rows + mask_rows


def icon_file():
    images = []
    for name in DRAWINGS:
        width, height, pixels = read_xpm(os.path.join(RES, name))
        images.append((width, height, icon_image(width, height, pixels)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for width, height, data in images:
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4,
                           len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main():
    data = icon_file()
    if sys.argv[1:] == ["--check"]:
        with open(ICON_FILE, "rb") as f:
            if f.read() != data:
                sys.exit(f"{ICON_FILE} is out of date: run scripts/make-icon.py")
        return
    with open(ICON_FILE, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
