#!/usr/bin/env python3
"""Draws Velorin's icon and writes every file that carries it.

The picture is described once, as vector shapes on a 32 x 32 design grid, and rendered natively at
each pixel size (never scaled down from a bigger bitmap):

  * an indigo square with rounded corners that fills the whole image;
  * a thick white zig-zag trend line rising from the lower left to an arrow head at the upper
    right.

Edges are anti-aliased by supersampling: each pixel that a shape boundary crosses is sampled on a
16 x 16 grid, every sample is either indigo, white or empty, and the pixel gets the mean colour of
its covered samples with alpha = covered fraction (straight, not premultiplied, alpha).

Usage:
  gen_icons.py OUT_DIR               every output (build step)
  gen_icons.py --packaging OUT_DIR   only the five packaging files (to refresh icons/ in the tree)

Every output:
  default_icon.cpp             the 32 x 32 straight-RGBA pixel table of the default window icon
  icon_group_<n>.png           the images of the executable's icon group, n = 32 16 24 48 64 256
  32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns   packaging files
  installer_side.bmp           the side picture of the Windows installer's finish page: the trend
                               line, white on indigo, 164 x 314 (the size the page shows unscaled)

The output is deterministic: the same script gives the same bytes, which is how the copies
committed in icons/ are checked against it.
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---- the picture --------------------------------------------------------------------------------

GRID = 32.0  # design units per image side

INDIGO = (99, 102, 241)
WHITE = (255, 255, 255)

# Corner radii of the square, horizontal and vertical, in design units. The window icon must
# leave exactly four pixels fully transparent at each 32-pixel corner, which no corner that is
# symmetric about the image diagonal can do: shifting pixel (2,0) by (-1,+1) moves each of its
# points onto the segment between that point and its mirror image, so in a convex shape that is
# symmetric about the diagonal pixel (1,1) is always covered at least as much as (2,0) and (0,2),
# and the possible counts of empty pixels run 1, 3, 5, 6... The corners are therefore slightly
# elliptical. These radii leave pixels (0,0), (1,0), (2,0) and (0,1) of the top-left corner
# (mirrored at the others) with no geometric coverage at all, not merely a coverage rounded down
# to zero, while the least covered of the other pixels keeps alpha 7.
CORNER_RX = 7.0
CORNER_RY = 5.6

# The trend line: a polyline with a round pen (round caps and joins) from the lower left up to the
# tip of the arrow, whose last stretch is covered by the arrow head: a triangle pointing along the
# last segment.
STROKE_WIDTH = 3.8
TREND_POINTS = [(6.0, 23.0), (12.5, 15.5), (17.5, 20.5), (27.5, 8.0)]
HEAD_LENGTH = 8.5
HEAD_HALF_WIDTH = 5.0

SUBSAMPLES = 16  # per axis, per pixel

# Icon sizes: the window icon, the executable's icon group (this order), the packaging PNGs.
WINDOW_ICON_SIZE = 32
ICON_GROUP_SIZES = [32, 16, 24, 48, 64, 256]
# ICNS entries: (type, pixel size). Each carries a PNG payload.
ICNS_ENTRIES = [
    (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"icp6", 64), (b"ic12", 64),
    (b"ic07", 128), (b"ic08", 256), (b"ic13", 256), (b"ic09", 512), (b"ic14", 512),
]


class Capsule:
    """A segment with a round pen: every point within `radius` of segment a-b."""

    def __init__(self, a, b, radius):
        self.ax, self.ay = a
        self.dx, self.dy = b[0] - a[0], b[1] - a[1]
        self.len2 = self.dx * self.dx + self.dy * self.dy
        self.radius = radius
        self.r2 = radius * radius

    def _dist2(self, x, y):
        px, py = x - self.ax, y - self.ay
        t = 0.0 if self.len2 == 0 else max(0.0, min(1.0, (px * self.dx + py * self.dy) / self.len2))
        ex, ey = px - t * self.dx, py - t * self.dy
        return ex * ex + ey * ey

    def signed_distance(self, x, y):
        return math.sqrt(self._dist2(x, y)) - self.radius

    def contains(self, x, y):
        return self._dist2(x, y) <= self.r2


class Triangle:
    """A filled triangle; vertices in either winding."""

    def __init__(self, a, b, c):
        pts = [a, b, c]
        area2 = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        if area2 < 0:
            pts = [a, c, b]
        # Inward unit normals: inside means every edge function is >= 0.
        self.edges = []
        for i in range(3):
            (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % 3]
            ex, ey = x1 - x0, y1 - y0
            n = math.hypot(ex, ey)
            self.edges.append((x0, y0, ex, ey, -ey / n, ex / n))

    def contains(self, x, y):
        return all(nx * (x - x0) + ny * (y - y0) >= 0 for x0, y0, _, _, nx, ny in self.edges)

    def signed_distance(self, x, y):
        if self.contains(x, y):
            return -min(nx * (x - x0) + ny * (y - y0) for x0, y0, _, _, nx, ny in self.edges)
        best = math.inf
        for x0, y0, ex, ey, _, _ in self.edges:
            px, py = x - x0, y - y0
            t = max(0.0, min(1.0, (px * ex + py * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(px - t * ex, py - t * ey))
        return best


class RoundedSquare:
    """The square [0, size]^2 whose corners are quarter ellipses with radii rx, ry."""

    def __init__(self, size, rx, ry):
        self.size, self.rx, self.ry = size, rx, ry

    def _corner_centre(self, x, y):
        cx = min(max(x, self.rx), self.size - self.rx)
        cy = min(max(y, self.ry), self.size - self.ry)
        return cx, cy

    def contains(self, x, y):
        if not (0.0 <= x <= self.size and 0.0 <= y <= self.size):
            return False
        cx, cy = self._corner_centre(x, y)
        ux, uy = (x - cx) / self.rx, (y - cy) / self.ry
        return ux * ux + uy * uy <= 1.0

    def classify(self, x0, y0, x1, y1):
        """1 if the box lies inside, 0 if outside, None if the edge crosses it."""
        s, rx, ry = self.size, self.rx, self.ry
        # Outside the corner boxes the square is full.
        in_x_band = x0 >= rx and x1 <= s - rx
        in_y_band = y0 >= ry and y1 <= s - ry
        if in_x_band or in_y_band:
            return 1
        # Test against the ellipse of the nearest corner. It lies wholly inside the square, so a
        # box inside it is inside the square; a box that reaches into the full bands cannot pass
        # the outside test, whose nearest point then has a distance below the radius.
        cx, cy = self._corner_centre((x0 + x1) / 2, (y0 + y1) / 2)
        corners = [(x0, y0), (x1, y0), (x0, y1), (x1, y1)]
        if all(((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0 for x, y in corners):
            return 1  # the quarter ellipse region is convex
        nx = min(max(cx, x0), x1)
        ny = min(max(cy, y0), y1)
        if ((nx - cx) / rx) ** 2 + ((ny - cy) / ry) ** 2 > 1.0:
            return 0  # even the box point nearest the centre is outside
        return None


def arrow_shapes(scale):
    pts = [(x * scale, y * scale) for x, y in TREND_POINTS]
    tip, last = pts[-1], pts[-2]
    dx, dy = tip[0] - last[0], tip[1] - last[1]
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    head_length, half_width = HEAD_LENGTH * scale, HEAD_HALF_WIDTH * scale
    bx, by = tip[0] - ux * head_length, tip[1] - uy * head_length
    # The line stops inside the head, where the head is wider than the pen, so no pen
    # rounding shows next to the head's base.
    reach = head_length / 2
    pts[-1] = (bx + ux * reach, by + uy * reach)
    radius = STROKE_WIDTH / 2 * scale
    shapes = [Capsule(pts[i], pts[i + 1], radius) for i in range(len(pts) - 1)]
    shapes.append(Triangle(tip, (bx - uy * half_width, by + ux * half_width),
                           (bx + uy * half_width, by - ux * half_width)))
    return shapes


def render(size):
    """Straight RGBA bytes of the icon at size x size pixels, rows top to bottom."""
    scale = size / GRID
    square = RoundedSquare(float(size), CORNER_RX * scale, CORNER_RY * scale)
    arrow = arrow_shapes(scale)
    n = SUBSAMPLES
    offsets = [(k + 0.5) / n for k in range(n)]
    total = n * n
    # A shape's signed distance beyond half the pixel diagonal settles the whole pixel.
    settle = math.sqrt(0.5) + 1e-9

    out = bytearray(size * size * 4)
    for py in range(size):
        for px in range(size):
            in_square = square.classify(px, py, px + 1, py + 1)
            if in_square == 0:
                continue  # stays transparent black
            cx, cy = px + 0.5, py + 0.5
            d = min(shape.signed_distance(cx, cy) for shape in arrow)
            in_arrow = 1 if d <= -settle else 0 if d >= settle else None
            if in_square == 1 and in_arrow is not None:
                covered, white = total, total * in_arrow
            else:
                covered = white = 0
                for oy in offsets:
                    y = py + oy
                    for ox in offsets:
                        x = px + ox
                        if in_square is None and not square.contains(x, y):
                            continue
                        covered += 1
                        if in_arrow == 1 or (in_arrow is None and
                                             any(s.contains(x, y) for s in arrow)):
                            white += 1
            if covered == 0:
                continue
            i = (py * size + px) * 4
            for c in range(3):
                mixed = (white * WHITE[c] + (covered - white) * INDIGO[c]) / covered
                out[i + c] = int(mixed + 0.5)
            out[i + 3] = int(255 * covered / total + 0.5)
    return bytes(out)


# ---- file formats -------------------------------------------------------------------------------

def png(size, rgba):
    """An 8-bit RGBA PNG (ISO/IEC 15948, non-interlaced, filter type 0 on every row)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico(images):
    """An ICO file whose images are PNGs, in the order given: [(size, png bytes)]."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, payload = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size  # the directory's byte holds 256 as 0
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        payload += data
        offset += len(data)
    return header + entries + payload


def icns(entries):
    """An ICNS icon container: 'icns', total length, then (type, length, PNG) entries."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def bmp(width, height, rgb):
    """A 24-bit BMP (BITMAPINFOHEADER, bottom-up rows of BGR, each padded to 4 bytes) of rows of
    RGB bytes given top to bottom."""
    stride = width * 3
    padding = b"\x00" * (-stride % 4)
    rows = []
    for y in reversed(range(height)):
        row = rgb[y * stride:(y + 1) * stride]
        rows.append(bytes(b for i in range(0, stride, 3) for b in (row[i + 2], row[i + 1], row[i])) + padding)
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


SIDE_WIDTH, SIDE_HEIGHT = 164, 314  # the installer's finish-page picture
SIDE_ICON, SIDE_ICON_TOP = 128, 60


def installer_side(icon_rgba):
    """The icon drawn over an indigo field: its square, indigo on indigo, vanishes, and the trend
    line stands alone, centred across, in the upper part of the picture."""
    out = bytearray(bytes(INDIGO) * (SIDE_WIDTH * SIDE_HEIGHT))
    left = (SIDE_WIDTH - SIDE_ICON) // 2
    for y in range(SIDE_ICON):
        for x in range(SIDE_ICON):
            i = (y * SIDE_ICON + x) * 4
            alpha = icon_rgba[i + 3] / 255
            o = ((SIDE_ICON_TOP + y) * SIDE_WIDTH + left + x) * 3
            for c in range(3):
                out[o + c] = int(icon_rgba[i + c] * alpha + INDIGO[c] * (1 - alpha) + 0.5)
    return bmp(SIDE_WIDTH, SIDE_HEIGHT, bytes(out))


def cpp_table(rgba):
    lines = [
        "// Generated by tools/gen_icons.py: the default window icon, 32 x 32 straight RGBA.",
        "// Do not edit; change the drawing in the generator instead.",
        '#include "manifest/default_icon.h"',
        "",
        "namespace velorin::manifest {",
        "",
        "const std::uint8_t kDefaultWindowIconRgba[4096] = {",
    ]
    row_bytes = WINDOW_ICON_SIZE * 4
    for y in range(WINDOW_ICON_SIZE):
        lines.append(f"    // row {y}")
        row = rgba[y * row_bytes:(y + 1) * row_bytes]
        for k in range(0, row_bytes, 16):
            lines.append("    " + " ".join(f"0x{b:02x}," for b in row[k:k + 16]))
    lines += ["};", "", "}  // namespace velorin::manifest", ""]
    return "\n".join(lines)


# ---- driver -------------------------------------------------------------------------------------

def build_files(packaging_only):
    """{file name: bytes} of every output."""
    renders = {}

    def render_of(size):
        if size not in renders:
            renders[size] = render(size)
        return renders[size]

    def png_of(size):
        return png(size, render_of(size))

    group = [(size, png_of(size)) for size in ICON_GROUP_SIZES]
    files = {
        "32x32.png": png_of(32),
        "128x128.png": png_of(128),
        "128x128@2x.png": png_of(256),
        "icon.ico": ico(group),
        "icon.icns": icns([(kind, png_of(size)) for kind, size in ICNS_ENTRIES]),
    }
    if not packaging_only:
        rgba = render(WINDOW_ICON_SIZE)
        assert len(rgba) == 4096
        files["default_icon.cpp"] = cpp_table(rgba).encode()
        for size, data in group:
            files[f"icon_group_{size}.png"] = data
        files["installer_side.bmp"] = installer_side(render_of(SIDE_ICON))
    return files


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", help="folder that receives the files")
    parser.add_argument("--packaging", action="store_true",
                        help="write only the packaging files (32x32.png, 128x128.png, "
                             "128x128@2x.png, icon.ico, icon.icns)")
    args = parser.parse_args(argv)
    os.makedirs(args.out_dir, exist_ok=True)
    for name, data in build_files(args.packaging).items():
        write(os.path.join(args.out_dir, name), data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
