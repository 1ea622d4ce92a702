#!/usr/bin/env python3
"""Draws the chrome's bitmap images (PNG and one animated GIF) into this folder.

The SVG images beside them are written by hand. Run this script after changing a drawing;
the generated files are committed, so the build does not need it. Standard library only.

Shapes are described as signed-distance functions and rendered with 4 x 4 supersampling,
so edges are anti-aliased.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # samples per pixel along each axis

# ---- shapes: each returns a signed distance (negative inside) for a point


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def segment(x1, y1, x2, y2, width):
    dx, dy = x2 - x1, y2 - y1
    length2 = dx * dx + dy * dy or 1e-9

    def dist(x, y):
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length2))
        return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) - width / 2

    return dist


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def rounded_rect(x0, y0, w, h, r):
    cx, cy = x0 + w / 2, y0 + h / 2
    hx, hy = w / 2 - r, h / 2 - r

    def dist(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return dist


def outline(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2


def arc(cx, cy, r, width, start_deg, sweep_deg):
    """A stroked arc from start_deg over sweep_deg (degrees, clockwise on screen)."""
    a0 = math.radians(start_deg)
    a1 = math.radians(start_deg + sweep_deg)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def dist(x, y):
        angle = math.atan2(y - cy, x - cx)
        rel = (angle - a0) % (2 * math.pi)
        if rel <= math.radians(sweep_deg):
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2

    return dist


def polygon(points):
    def dist(x, y):
        inside = False
        best = float("inf")
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
            best = min(best, segment(ax, ay, bx, by, 0)(x, y))
        return -best if inside else best

    return dist


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


# ---- rendering


def render(size, layers):
    """layers: list of (shape, (r, g, b, a)); returns rows of RGBA tuples (straight alpha)."""
    w, h = size
    rows = []
    step = 1.0 / SS
    offsets = [(i + 0.5) * step for i in range(SS)]
    for py in range(h):
        row = []
        for px in range(w):
            r = g = b = a = 0.0  # premultiplied
            for shape, (cr, cg, cb, ca) in layers:
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if shape(px + ox, py + oy) <= 0:
                            hits += 1
                if not hits:
                    continue
                alpha = ca / 255.0 * hits / (SS * SS)
                r = cr * alpha + r * (1 - alpha)
                g = cg * alpha + g * (1 - alpha)
                b = cb * alpha + b * (1 - alpha)
                a = alpha + a * (1 - alpha)
            if a > 0:
                row.append((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def write_png(name, rows):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png)


def lzw_encode(indices, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    table = {(i,): i for i in range(clear)}
    next_code, code_size = end + 1, min_code_size + 1
    bits, nbits, out = 0, 0, bytearray()

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += code_size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    emit(clear)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code, code_size = end + 1, min_code_size + 1
        current = (index,)
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(name, frames, delay_cs, backdrop):
    """frames: RGBA rows; pixels are flattened onto `backdrop` and fully transparent ones
    become the transparent index, so edges look right on a backdrop of that colour."""
    h, w = len(frames[0]), len(frames[0][0])
    palette = [(0, 0, 0)]  # index 0: transparent
    lookup = {}
    frame_indices = []
    for rows in frames:
        indices = []
        for row in rows:
            for r, g, b, a in row:
                if a < 8:
                    indices.append(0)
                    continue
                t = a / 255.0
                colour = tuple(round(c * t + k * (1 - t)) for c, k in zip((r, g, b), backdrop))
                colour = tuple(v & 0xF8 for v in colour)  # few enough colours for one table
                if colour not in lookup:
                    lookup[colour] = len(palette)
                    palette.append(colour)
                indices.append(lookup[colour])
        frame_indices.append(indices)
    assert len(palette) <= 256, len(palette)
    while len(palette) < 256:
        palette.append((0, 0, 0))
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0))
    data += bytes(v for colour in palette for v in colour)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for indices in frame_indices:
        data += b"\x21\xF9\x04" + struct.pack("<BHB", 0x09, delay_cs, 0) + b"\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        encoded = lzw_encode(indices, 8)
        data += b"\x08"
        for i in range(0, len(encoded), 255):
            block = encoded[i:i + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    data += b"\x3B"
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(bytes(data))


# ---- the drawings

DARK = (34, 34, 34, 255)
GREY = (102, 102, 102, 255)
WHITE = (255, 255, 255, 255)
BLUE = (66, 133, 244, 255)


def chevron_left(cx, cy, half, width):
    return polyline([(cx + half / 2, cy - half), (cx - half / 2, cy), (cx + half / 2, cy + half)], width)


def chevron_right(cx, cy, half, width):
    return polyline([(cx - half / 2, cy - half), (cx + half / 2, cy), (cx - half / 2, cy + half)], width)


def house(cx, cy, s, width):
    roof = polyline([(cx - s, cy - 0.1 * s), (cx, cy - s), (cx + s, cy - 0.1 * s)], width)
    body = polyline([(cx - 0.7 * s, cy - 0.35 * s), (cx - 0.7 * s, cy + 0.85 * s), (cx + 0.7 * s, cy + 0.85 * s),
                     (cx + 0.7 * s, cy - 0.35 * s)], width)
    door = polyline([(cx - 0.2 * s, cy + 0.85 * s), (cx - 0.2 * s, cy + 0.3 * s), (cx + 0.2 * s, cy + 0.3 * s),
                     (cx + 0.2 * s, cy + 0.85 * s)], width)
    return union(roof, body, door)


def back_button(name, background):
    layers = []
    if background:
        layers.append((circle(22, 22, 18), background))
    layers.append((chevron_left(21, 22, 8, 2.4), DARK))
    write_png(name, render((44, 44), layers))


def tile(name, glyph_layers):
    """A 64 x 64 menu icon: the glyph on a transparent ground (the button paints the tile)."""
    write_png(name, render((64, 64), glyph_layers))


def loading_frames():
    frames = []
    for step in range(12):
        layers = []
        for i in range(12):
            angle = math.radians(step * 30 - i * 30)
            x1, y1 = 24 + 9 * math.cos(angle), 24 + 9 * math.sin(angle)
            x2, y2 = 24 + 18 * math.cos(angle), 24 + 18 * math.sin(angle)
            alpha = round(255 * (1 - i / 12))
            layers.append((segment(x1, y1, x2, y2, 4), (255, 255, 255, alpha)))
        frames.append(render((48, 48), layers))
    return frames


def main():
    back_button("miniapps_back_default_light.png", None)
    write_png("miniapps_home_default_light.png", render((44, 44), [(house(22, 22, 9, 2.2), DARK)]))
    back_button("miniapps_back_normal.png", None)
    back_button("miniapps_back_hover.png", (0, 0, 0, 20))
    back_button("miniapps_back_pressed.png", (0, 0, 0, 40))
    back_button("nav_back_default.png", None)
    back_button("nav_back_hover.png", (0, 0, 0, 20))
    back_button("nav_back_click.png", (0, 0, 0, 40))
    write_png("privacy_back.png", render((44, 44), [(chevron_left(21, 22, 9, 3), DARK)]))
    write_png("pc_list_arrow.png", render((32, 32), [(chevron_right(16, 16, 6, 2.4), (153, 153, 153, 255))]))

    tile("menu_refresh.png", [
        (arc(32, 32, 15, 4, -60, 300), DARK),
        (polygon([(40, 14), (52, 18), (43, 27)]), DARK),
    ])
    tile("menu_feedback.png", [
        (outline(rounded_rect(14, 16, 36, 26, 6), 4), DARK),
        (polygon([(22, 40), (22, 50), (32, 40)]), DARK),
        (segment(22, 26, 42, 26, 3.5), DARK),
        (segment(22, 33, 35, 33, 3.5), DARK),
    ])
    tile("pc_list_clear.png", [
        (segment(16, 20, 48, 20, 4), DARK),
        (segment(27, 14, 37, 14, 4), DARK),
        (polyline([(20, 24), (23, 50), (41, 50), (44, 24)], 4), DARK),
        (segment(29, 28, 29, 44, 3), DARK),
        (segment(35, 28, 35, 44, 3), DARK),
    ])

    write_png("toast_success.png", render((80, 80), [(polyline([(22, 41), (35, 54), (59, 28)], 6), WHITE)]))
    write_png("toast_error.png", render((80, 80), [
        (ring(40, 40, 26, 5), WHITE),
        (segment(40, 26, 40, 44, 6), WHITE),
        (circle(40, 54, 3.6), WHITE),
    ]))
    write_png("red_dot.png", render((40, 40), [(circle(20, 20, 19), (240, 64, 64, 255))]))
    write_png("default_avatar.png", render((128, 128), [
        (rounded_rect(0, 0, 128, 128, 8), (222, 226, 232, 255)),
        (circle(64, 50, 22), (250, 250, 252, 255)),
        (subtract(circle(64, 122, 44), rounded_rect(0, 122, 128, 10, 0)), (250, 250, 252, 255)),
    ]))
    write_png("privacy_info_50.png", render((50, 50), [
        (ring(25, 25, 20, 3.5), GREY),
        (circle(25, 15.5, 2.8), GREY),
        (segment(25, 22, 25, 35, 4), GREY),
    ]))
    write_gif("toast_loading.gif", loading_frames(), 8, (48, 48, 48))


if __name__ == "__main__":
    main()
