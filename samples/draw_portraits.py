#!/usr/bin/env python3
"""Draws the sample cards' synthetic portraits and fingerprint blocks.

Every picture is a few flat shapes (background, shoulders, neck, face, hair,
eyes, mouth, a badge on the left shoulder) drawn from the numbers below:
no person is depicted. The badge and the hair make the picture's
orientation and colours easy to check after decoding. Uses only the Python
standard library; writes PNG through zlib. Output is deterministic.

Run from anywhere: python3 samples/draw_portraits.py
"""
import os
import struct
import zlib

WIDTH, HEIGHT = 204, 252   # twice the card photo's 102 x 126
SUPERSAMPLE = 3            # samples per pixel side, for smooth edges

HERE = os.path.dirname(os.path.abspath(__file__))

PORTRAITS = {
    "standard": dict(sky_top=(150, 190, 235), sky_bottom=(215, 230, 245),
                     clothes=(30, 60, 130), skin=(230, 190, 155),
                     hair=(45, 30, 20), mouth=(185, 75, 70), badge=(210, 30, 35)),
    "layout-j": dict(sky_top=(235, 235, 235), sky_bottom=(200, 200, 205),
                     clothes=(20, 110, 70), skin=(215, 170, 130),
                     hair=(20, 20, 25), mouth=(170, 60, 65), badge=(240, 200, 20)),
    "layout-i": dict(sky_top=(250, 250, 250), sky_bottom=(225, 235, 250),
                     clothes=(120, 30, 40), skin=(200, 150, 115),
                     hair=(150, 100, 50), mouth=(160, 70, 60), badge=(30, 90, 200)),
}

# Only the standard and J samples carry a fingerprint record.
FINGERPRINTS = ("standard", "layout-j")


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def colour_at(p, x, y):
    """The colour of the point (x, y) in picture coordinates (top row 0)."""
    if inside_ellipse(x, y, 54, 218, 11, 11):
        return p["badge"]
    if inside_ellipse(x, y, 102, 300, 115, 92):
        return p["clothes"]
    face = inside_ellipse(x, y, 102, 112, 46, 60)
    if 84 <= x <= 120 and 150 <= y <= 215:
        return p["skin"]                                    # neck
    if inside_ellipse(x, y, 102, 86, 56, 50) and not (face and y > 78):
        return p["hair"]
    if face:
        if inside_ellipse(x, y, 84, 108, 7, 5) or inside_ellipse(x, y, 120, 108, 7, 5):
            return (35, 30, 30)                             # eyes
        if inside_ellipse(x, y, 102, 146, 14, 6):
            return p["mouth"]
        return p["skin"]
    t = y / (HEIGHT - 1)
    return tuple(round(a + (b - a) * t) for a, b in zip(p["sky_top"], p["sky_bottom"]))


def draw(p):
    rows = []
    n = SUPERSAMPLE
    for y in range(HEIGHT):
        row = bytearray([0])  # PNG filter type: none
        for x in range(WIDTH):
            total = [0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = colour_at(p, x + (sx + 0.5) / n, y + (sy + 0.5) / n)
                    for k in range(3):
                        total[k] += c[k]
            row += bytes(round(v / (n * n)) for v in total)
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, raw_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw_rows, 9)) + chunk(b"IEND", b""))


def fingerprint(name):
    """A made-up 512-byte block: a plain label, then pseudo-random bytes."""
    data = bytearray(b"FICTIONAL SAMPLE FINGERPRINT " + name.encode() + b"\0")
    state = zlib.crc32(name.encode())
    while len(data) < 512:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        data.append(state >> 16 & 0xFF)
    return bytes(data)


def main():
    for name, params in PORTRAITS.items():
        with open(os.path.join(HERE, name + ".png"), "wb") as out:
            out.write(png(WIDTH, HEIGHT, draw(params)))
    for name in FINGERPRINTS:
        with open(os.path.join(HERE, name + "-fingerprint.bin"), "wb") as out:
            out.write(fingerprint(name))


if __name__ == "__main__":
    main()
