#!/usr/bin/env python3
"""Draws the launcher's own pictures for the Game Boy profile into
assets/img as uncompressed TGA files: the box art, the handheld picture
(24-bit on a flat key colour, which the launcher keys out), the brand mark,
the four verdict badges, the memory-card mark and the five Transfer Pak
cartridges (empty, red, blue, yellow, green). Run from the repository
folder; the output is committed, so the build does not need Python."""
import math
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "assets", "img")


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            a = c[3] / 255.0
            p = self.px[y * self.w + x]
            for i in range(3):
                p[i] = int(p[i] * (1 - a) + c[i] * a)
            p[3] = max(p[3], c[3])

    def rect(self, x0, y0, x1, y1, c, r=0):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                if r:
                    cx = min(max(x, x0 + r), x1 - 1 - r)
                    cy = min(max(y, y0 + r), y1 - 1 - r)
                    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
                        continue
                self.put(x, y, c)

    def circle(self, cx, cy, r, c):
        for y in range(int(cy - r - 1), int(cy + r + 2)):
            for x in range(int(cx - r - 1), int(cx + r + 2)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, width, c):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            self.circle(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c)

    def save(self, name, bpp):
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, bpp, 0x20 | (8 if bpp == 32 else 0))
        body = bytearray()
        for r, g, b, a in self.px:
            body += bytes((b, g, r)) + (bytes((a,)) if bpp == 32 else b"")
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(header + body)


def handheld():
    key = (255, 0, 255, 255)
    c = Canvas(240, 360, key)
    c.rect(20, 10, 220, 350, (122, 64, 170, 255), 22)
    c.rect(40, 34, 200, 170, (58, 52, 70, 255), 10)
    c.rect(62, 50, 178, 150, (150, 172, 92, 255), 3)
    c.rect(50, 222, 104, 240, (40, 36, 48, 255), 3)
    c.rect(68, 204, 86, 258, (40, 36, 48, 255), 3)
    c.circle(166, 236, 13, (214, 60, 150, 255))
    c.circle(192, 214, 13, (214, 60, 150, 255))
    c.rect(88, 288, 116, 296, (70, 60, 90, 255), 4)
    c.rect(124, 288, 152, 296, (70, 60, 90, 255), 4)
    c.save("pad_gbc.tga", 24)


def brand():
    c = Canvas(96, 72)
    c.rect(8, 6, 88, 66, (219, 61, 157, 255), 12)
    c.rect(18, 16, 78, 44, (28, 20, 32, 255), 5)
    c.circle(68, 55, 5, (255, 255, 255, 255))
    c.rect(22, 50, 40, 56, (255, 255, 255, 255), 2)
    c.save("brand_gbc.tga", 32)


def boxart():
    c = Canvas(256, 256)
    for y in range(256):
        for x in range(256):
            t = y / 255.0
            c.px[y * 256 + x] = [int(40 + 150 * t), int(20 + 30 * t), int(90 + 60 * (1 - t)), 255]
    c.circle(128, 100, 54, (250, 210, 120, 255))
    for i in range(7):
        y = 170 + i * 11
        c.rect(0, y, 256, y + 5, (30, 14, 44, 200))
    c.line(70, 40, 128, 200, 14, (255, 255, 255, 255))
    c.line(186, 40, 128, 200, 14, (255, 255, 255, 255))
    c.save("boxart.tga", 32)


def badge(name, colour, mark):
    c = Canvas(64, 64)
    c.circle(32, 32, 28, colour)
    white = (255, 255, 255, 255)
    if mark == "ok":
        c.line(18, 33, 28, 44, 6, white)
        c.line(28, 44, 46, 22, 6, white)
    elif mark == "bad":
        c.line(20, 20, 44, 44, 6, white)
        c.line(44, 20, 20, 44, 6, white)
    elif mark == "warn":
        c.rect(29, 14, 35, 38, white, 2)
        c.circle(32, 47, 4, white)
    else:
        c.rect(18, 29, 46, 35, white, 2)
    c.save(name, 32)


def memcard():
    c = Canvas(64, 80)
    c.rect(6, 4, 58, 76, (90, 96, 120, 255), 6)
    c.rect(14, 12, 50, 40, (200, 205, 220, 255), 3)
    for i in range(6):
        c.rect(12 + i * 7, 62, 16 + i * 7, 74, (220, 180, 60, 255))
    c.save("memcard.tga", 32)


def cartridge(name, shell):
    # A Game Boy cartridge seen from the front: shell, grip ridges, label.
    c = Canvas(60, 66)
    dark = tuple(int(v * 0.7) for v in shell[:3]) + (255,)
    c.rect(6, 2, 54, 64, shell, 4)
    c.rect(44, 2, 54, 10, (0, 0, 0, 0))
    c.line(44, 2, 54, 12, 1.5, dark)
    for i in range(4):
        c.rect(10 + i * 6, 5, 13 + i * 6, 9, dark)
    empty = name == "cart_empty.tga"
    label = (70, 70, 84, 255) if empty else (236, 232, 220, 255)
    c.rect(11, 14, 49, 46, label, 2)
    if not empty:
        c.rect(15, 19, 45, 31, shell, 2)
        for i in range(3):
            c.rect(15, 35 + i * 3, 45 - i * 8, 37 + i * 3, (120, 120, 130, 255))
    c.rect(10, 52, 50, 60, dark, 2)
    c.save(name, 32)


def cartridges():
    cartridge("cart_empty.tga", (120, 120, 132, 255))
    cartridge("cart_red.tga", (206, 62, 62, 255))
    cartridge("cart_blue.tga", (60, 104, 206, 255))
    cartridge("cart_yellow.tga", (232, 196, 56, 255))
    cartridge("cart_green.tga", (70, 170, 96, 255))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    handheld()
    brand()
    boxart()
    badge("verdict_ok.tga", (70, 227, 155, 255), "ok")
    badge("verdict_warn.tga", (245, 178, 60, 255), "warn")
    badge("verdict_bad.tga", (226, 74, 74, 255), "bad")
    badge("verdict_none.tga", (120, 110, 130, 255), "none")
    memcard()
    cartridges()
