#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz targets into fuzz/corpus/<target>/seed-*.

Each seed is a case a person would try first; the fuzzers grow the rest of the corpus
from them (see docs/hardening.md). The layouts are those of a 64-bit host.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# Key codes and the blink step of fuzz_template.
KEY = {"1": 1, "2": 2, "3": 3, "9": 9, "0": 10, "*": 11, "#": 12, "up": 13, "down": 14,
       "left": 15, "right": 16, "ok": 17, "back": 18, "cancel": 32, "mode": 33,
       "delete": 34, "confirm": 35, "blink": 0xF0}


def field(text):
    """A 64-byte text field; 64 characters or more leave it without a NUL."""
    data = text.encode()[:64]
    return data + bytes(64 - len(data))


def line(x, y, width, height, value_width=0, align=0, frame=0, reverse=0, kind=0,
         label="", value="", font_size=12):
    record = struct.pack("<5i5B", x, y, width, height, value_width, align, font_size, frame,
                         reverse, kind)
    return record + field(label) + field(value) + bytes(3)  # padding to 156 bytes


def template(focus, first, last, lines):
    lines = lines + [line(0, 0, 0, 0)] * (12 - len(lines))
    return struct.pack("<3B5xQ", focus, first, last, 0) + b"".join(lines)


def template_case(background, steps, record):
    return bytes([background, len(steps)]) + bytes(KEY[s] for s in steps) + record


USER_FORM = template(1, 1, 2, [
    line(0, 0, 132, 12, align=1, reverse=1, label="User Settings"),
    line(0, 13, 132, 12, value_width=90, kind=1, label="User:"),
    line(0, 26, 132, 12, value_width=90, kind=2, label="Passwd:"),
] + [line(0, 0, 0, 0)] * 5 + [
    line(0, 52, 32, 12, align=1, reverse=1, label="Cancel"),
    line(33, 52, 32, 12, align=1, reverse=1, label="abc"),
    line(66, 52, 32, 12, align=1, reverse=1, label="Delete"),
    line(99, 52, 32, 12, align=1, reverse=1, label="OK"),
])

# Indexes past the twelve lines, boxes off the screen, texts without their NUL.
MALFORMED = template(200, 9, 250, [
    line(-5, 60, 400, 30, value_width=500, align=7, frame=1, kind=1, label="L" * 64,
         value="V" * 64),
    line(130, -1, 65535, 65535, value_width=-1, kind=2, label="", value="9" * 70),
    line(0, 0, 132, 64, kind=3, font_size=200, label="odd type", value="x"),
])

TEMPLATE = {
    "user-form-typed": template_case(0, ["1", "1", "blink", "blink", "down", "mode", "9", "0",
                                         "left", "back", "confirm"], USER_FORM),
    "user-form-full-value": template_case(1, ["2"] * 70 + ["blink"] * 3 + ["ok"], USER_FORM),
    "malformed-on-picture": template_case(2, ["up", "down", "2", "2", "right", "delete",
                                              "blink", "ok"], MALFORMED),
}


def text_case(attr, box, size, colour, show, text):
    return bytes(attr) + struct.pack("<4HBHB", *box, size, colour, show) + text.encode()


TEXT = {
    "left-aligned": text_case([0, 0, 0, 0, 255, 0, 0], (0, 0, 132, 12), 12, 1, 0, "Upgrade"),
    "cursor-scrolls": text_case([0, 0, 0, 1, 40, 1, 1], (10, 20, 30, 12), 12, 1, 1, "a" * 50),
    "box-off-screen": text_case([0, 0, 1, 2, 3, 1, 1], (65530, 60, 65535, 65535), 99, 3, 1,
                                "\x80\x9f\xa0\xff"),
}


def screens_call(number, *parts):
    return bytes([number]) + b"".join(parts)


def i32(value):
    return struct.pack("<i", value)


def text(value):
    return value.encode() + b"\0"


SCREENS = {
    "every-screen": b"".join([
        screens_call(0, text("Upgrading, please wait")),
        screens_call(2, i32(8), i32(8), bytes([2, 2, 35 % 40, 0])),
        screens_call(3, i32(140)),
        screens_call(4, i32(-3), i32(7)),
        screens_call(8, text("ROM"), i32(5)),
        screens_call(11, i32(3), b"\0", text("Title"), b"\1", text(""), b"\0", text("two"), b"\0"),
        screens_call(15),
    ]),
    "negative-lengths": screens_call(2, i32(-1), i32(-2147483648), b"\0\0"),
    "long-texts": b"".join([
        screens_call(1, text("N" * 200)),
        screens_call(9, text("F" * 100), i32(-2147483648)),
        screens_call(11, i32(2147483647), b"\0" + text("T" * 80) + b"\0" + text("x") +
                     (b"\0" + text("y")) * 3 + b"\0"),
    ]),
}

for target, seeds in (("template", TEMPLATE), ("text", TEXT), ("screens", SCREENS)):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as out:
            out.write(data)
