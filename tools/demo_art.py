"""Pictures for the demo skin, drawn with the standard library only: a small RGBA canvas
with anti-aliased shapes (by signed distance), a 5x7 pixel font for button labels, and
a PNG writer. Everything is deterministic, so the same demo is laid out on every run."""

import math
import struct
import zlib


def png(width, height, pixels):
    """Encodes rows of (r, g, b, a) tuples, 8 bits each, as a PNG."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for r, g, b, a in pixels[y * width:(y + 1) * width]:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def _clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def rounded_rect_distance(x, y, left, top, right, bottom, radius):
    """Signed distance from a point to a rounded rectangle (negative inside)."""
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    hx, hy = (right - left) / 2.0 - radius, (bottom - top) / 2.0 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0) - radius


def segment_distance(x, y, x0, y0, x1, y1):
    vx, vy = x1 - x0, y1 - y0
    t = _clamp(((x - x0) * vx + (y - y0) * vy) / float(vx * vx + vy * vy or 1))
    return math.hypot(x - (x0 + t * vx), y - (y0 + t * vy))


class Canvas:
    """Straight (not premultiplied) RGBA floats in 0..1, composed with "over"."""

    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.px = [tuple(c / 255.0 for c in fill)] * (width * height)

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        i = y * self.width + x
        r0, g0, b0, a0 = self.px[i]
        a = alpha + a0 * (1 - alpha)
        if a <= 0:
            return
        mix = lambda c, c0: (c * alpha + c0 * a0 * (1 - alpha)) / a
        self.px[i] = (mix(rgb[0] / 255.0, r0), mix(rgb[1] / 255.0, g0), mix(rgb[2] / 255.0, b0), a)

    def shape(self, distance, colour, box=None, soft=1.0):
        """Fills where distance(x, y) < 0, with an edge `soft` pixels wide. colour is an
        (r, g, b, a) tuple or a function of (x, y) giving one."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        for y in range(max(0, int(y0)), min(self.height, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.width, int(math.ceil(x1)))):
                d = distance(x + 0.5, y + 0.5)
                cover = _clamp(0.5 - d / soft)
                if cover > 0:
                    c = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, c[:3], cover * c[3] / 255.0)

    def rounded_rect(self, left, top, right, bottom, radius, colour, soft=1.0):
        self.shape(lambda x, y: rounded_rect_distance(x, y, left, top, right, bottom, radius), colour,
                   (left - soft, top - soft, right + soft, bottom + soft), soft)

    def line(self, x0, y0, x1, y1, width, colour):
        half = width / 2.0
        self.shape(lambda x, y: segment_distance(x, y, x0, y0, x1, y1) - half, colour,
                   (min(x0, x1) - width, min(y0, y1) - width, max(x0, x1) + width, max(y0, y1) + width))

    def circle(self, cx, cy, radius, colour, ring=None):
        if ring is None:
            dist = lambda x, y: math.hypot(x - cx, y - cy) - radius
        else:
            dist = lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) - ring / 2.0
        pad = radius + (ring or 0) + 1
        self.shape(dist, colour, (cx - pad, cy - pad, cx + pad, cy + pad))

    def text(self, left, top, label, scale, colour):
        """The label in the 5x7 pixel font, each font pixel a scale x scale square."""
        x = left
        for ch in label:
            rows = FONT.get(ch.upper(), FONT[" "])
            for r, bits in enumerate(rows):
                for c in range(5):
                    if bits & (0x10 >> c):
                        for dy in range(scale):
                            for dx in range(scale):
                                self.blend(x + c * scale + dx, top + r * scale + dy, colour[:3], colour[3] / 255.0)
            x += 6 * scale

    def png(self):
        to8 = lambda v: int(round(_clamp(v) * 255))
        return png(self.width, self.height, [tuple(to8(c) for c in p) for p in self.px])


def text_width(label, scale):
    return (6 * len(label) - 1) * scale


FONT = {  # 5 columns x 7 rows, high bit = left column
    " ": [0, 0, 0, 0, 0, 0, 0],
    "A": [0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11], "D": [0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E],
    "E": [0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F], "F": [0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10],
    "H": [0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11], "I": [0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E],
    "L": [0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F], "M": [0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11],
    "O": [0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E], "P": [0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10],
    "R": [0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11], "S": [0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E],
    "T": [0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04], "U": [0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E],
    "X": [0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11], "Y": [0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04],
    "G": [0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F], "N": [0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11],
    "W": [0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A], "C": [0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E],
}


def vertical(top_rgb, bottom_rgb, top, bottom, alpha=255):
    """A colour function running from one colour at `top` to another at `bottom`."""
    def colour(_x, y):
        t = _clamp((y - top) / float(bottom - top or 1))
        return tuple(int(a + (b - a) * t) for a, b in zip(top_rgb, bottom_rgb)) + (alpha,)
    return colour


def main_background(width, height):
    """The login frame: a rounded panel with a soft shadow, a header band and a title."""
    c = Canvas(width, height)
    c.rounded_rect(6, 8, width - 6, height - 4, 26, (0, 0, 0, 110), soft=10.0)  # shadow
    c.rounded_rect(10, 10, width - 10, height - 10, 20, vertical((34, 48, 78), (14, 20, 34), 10, height))
    c.rounded_rect(10, 10, width - 10, 62, 20, vertical((64, 96, 150), (34, 48, 78), 10, 62))
    c.line(30, 62, width - 30, 62, 2, (110, 170, 255, 200))
    c.text(34, 26, "XOLT DEMO", 3, (235, 242, 255, 255))
    return c.png()


def update_background(width, height):
    """The update window: a plain gradient with a title and a rule."""
    c = Canvas(width, height)
    c.shape(lambda x, y: -1.0, vertical((40, 60, 98), (12, 18, 30), 0, height))
    c.line(24, 56, width - 24, 56, 2, (110, 170, 255, 200))
    c.text(28, 20, "UPDATING", 3, (235, 242, 255, 255))
    return c.png()


def matted(canvas, matte):
    """The login widget shows every pixel that is not exactly its key colour, and its
    buttons are composed over that key colour: a half-transparent pixel would show the key
    colour through it. So each pixel becomes either fully transparent or opaque, its colour
    blended with matte (the frame's colour behind the button), which keeps edges smooth."""
    for i, (r, g, b, a) in enumerate(canvas.px):
        if a < 0.5:
            canvas.px[i] = (0.0, 0.0, 0.0, 0.0)
        else:
            m = [v / 255.0 for v in matte]
            canvas.px[i] = (r * a + m[0] * (1 - a), g * a + m[1] * (1 - a), b * a + m[2] * (1 - a), 1.0)
    return canvas


def button(width, height, fill, draw_icon, label=None, matte=(16, 22, 37)):
    """A rounded button with fully transparent corners and a light rim, matted for the
    colour-keyed widget."""
    c = Canvas(width, height)
    radius = min(width, height) / 3.0
    c.rounded_rect(0.5, 0.5, width - 0.5, height - 0.5, radius, fill)
    c.rounded_rect(1.5, 1.5, width - 1.5, height / 2.0, radius - 1, (255, 255, 255, 40))
    icon_box = height if label else min(width, height)
    draw_icon(c, icon_box / 2.0 + (4 if label else 0), height / 2.0, icon_box * 0.28)
    if label:
        scale = 2 if height >= 30 else 1
        c.text(int(icon_box + 4), int((height - 7 * scale) / 2), label, scale, (255, 255, 255, 240))
    return matted(c, matte).png()


WHITE = (255, 255, 255, 235)


def icon_min(c, x, y, s):
    c.line(x - s, y, x + s, y, 2.5, WHITE)


def icon_close(c, x, y, s):
    c.line(x - s, y - s, x + s, y + s, 2.5, WHITE)
    c.line(x - s, y + s, x + s, y - s, 2.5, WHITE)


def icon_home(c, x, y, s):
    c.line(x - s * 1.2, y - s * 0.1, x, y - s * 1.2, 2.5, WHITE)
    c.line(x, y - s * 1.2, x + s * 1.2, y - s * 0.1, 2.5, WHITE)
    c.rounded_rect(x - s * 0.8, y - s * 0.2, x + s * 0.8, y + s * 1.1, 1, WHITE)


def icon_coin(c, x, y, s):
    c.circle(x, y, s, WHITE, ring=2.5)
    c.line(x, y - s * 0.55, x, y + s * 0.55, 2.5, WHITE)


def icon_bubble(c, x, y, s):
    c.rounded_rect(x - s * 1.2, y - s, x + s * 1.2, y + s * 0.6, s * 0.4, WHITE)
    c.line(x - s * 0.6, y + s * 0.4, x - s * 0.9, y + s * 1.2, 3, WHITE)


def icon_help(c, x, y, s):
    c.circle(x, y, s * 1.1, WHITE, ring=2.5)
    c.circle(x, y + s * 0.55, s * 0.18, WHITE)
    c.line(x, y + s * 0.2, x, y - s * 0.1, 2.5, WHITE)
    c.circle(x, y - s * 0.45, s * 0.4, WHITE, ring=2.5)


def app_icon(size):
    c = Canvas(size, size)
    c.rounded_rect(1, 1, size - 1, size - 1, size / 5.0, vertical((80, 130, 220), (30, 60, 130), 0, size))
    c.line(size * 0.3, size * 0.3, size * 0.7, size * 0.7, size / 9.0, WHITE)
    c.line(size * 0.3, size * 0.7, size * 0.7, size * 0.3, size / 9.0, WHITE)
    return c.png()


def bar(width, height, top_rgb, bottom_rgb, alpha=255):
    c = Canvas(width, height)
    c.rounded_rect(0, 0, width, height, height / 2.0, vertical(top_rgb, bottom_rgb, 0, height, alpha))
    return c.png()


def skin():
    """Every picture of the demo skin, by file name."""
    return {
        "main.png": main_background(760, 500),
        "update.png": update_background(600, 300),
        "min.png": button(26, 26, (255, 255, 255, 40), icon_min, matte=(51, 77, 120)),
        "close.png": button(26, 26, (220, 70, 70, 230), icon_close, matte=(51, 77, 120)),
        "home.png": button(150, 40, (45, 120, 210, 240), icon_home, "HOME"),
        "buy.png": button(150, 40, (210, 150, 40, 240), icon_coin, "SHOP"),
        "forum.png": button(150, 40, (60, 160, 95, 240), icon_bubble, "FORUM"),
        "service.png": button(150, 40, (140, 85, 190, 240), icon_help, "HELP"),
        "bar_bg.png": bar(500, 14, (40, 46, 60), (60, 68, 86)),
        "bar_fg.png": bar(500, 14, (120, 230, 140), (40, 160, 80)),
        "app.png": app_icon(64),
        "htmlBg.jpg": Canvas(8, 8, (210, 214, 222, 255)).png(),  # a light picture; browsers read it by content
    }
