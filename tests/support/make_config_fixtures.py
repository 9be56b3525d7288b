#!/usr/bin/python3
"""Writes the binary configuration fixtures the table tests read, with an encoder of its own
(stdlib struct and python3-lz4), independent of the runtime's writer.

usage: make_config_fixtures.py OUT_DIR

OUT_DIR/table108.bin     the 108-byte table: id/Int64, name/String, hp/Int32; rows (1,"Bob",50),
                         (2,"Bob",70)
OUT_DIR/table108.lz4     the same in the LZ4 container (one block)
OUT_DIR/mixed.bin, .lz4  a table over every column kind the tests' MixedRow declares (see
                         config_binary_test.cpp for the rows)
OUT_DIR/lang.bin         the language form {"@a": "x"}
OUT_DIR/lang_mixed.bin, .lz4  the language form of LANG below, bare and in the LZ4 container
OUT_DIR/bad/*.bin        malformed tables, one fault each (names say which)
OUT_DIR/cells.json       [[declared type, base type, hex of one binary cell]]
"""
import json
import os
import struct
import sys

import lz4.block


class Writer:
    def __init__(self):
        self.b = bytearray()
        self.cache = {}

    def length(self, v):
        if 0 <= v < 0x80:
            self.b += bytes([0x80 | v])
        elif v < 0x4000:
            self.b += struct.pack(">H", v + 0x4000)
        elif v < 0x20000000:
            self.b += struct.pack(">I", v + 0x20000000)
        else:
            raise ValueError(v)

    def string(self, s):
        units = s.encode("utf-16-le")
        self.length(len(units) // 2)
        self.b += units

    def cached(self, s):
        if s in self.cache:
            self.b += b"\x01" + struct.pack("<I", self.cache[s])
            return
        self.b += b"\x00"
        if s:
            self.cache[s] = len(self.b)
        self.string(s)

    def scalar(self, base, v):
        fmt = {"Boolean": "<?", "SByte": "<b", "Byte": "<B", "Int16": "<h", "UInt16": "<H",
               "Int32": "<i", "UInt32": "<I", "Int64": "<q", "UInt64": "<Q", "Single": "<f",
               "Double": "<d"}
        if base == "String":
            self.cached(v)
        elif base == "Char":
            self.b += struct.pack("<H", ord(v))
        else:
            self.b += struct.pack(fmt[base], v)

    def cell(self, rank, base, v):
        if rank == 0:
            self.scalar(base, v)
            return
        v = v or []
        self.length(len(v))
        for e in v:
            self.cell(rank - 1, base, e)


def rank_of(t):
    return t.count("[]")


def table(columns, rows, tweak=None):
    """columns: [(name, declared type, stored base)]; rows: [[id, cells...]]."""
    w = Writer()
    w.length(len(columns))
    for name, _, base in columns:
        w.string(name)
        w.cached(base)
    w.length(len(rows))
    for row in rows:
        w.b += struct.pack("<Q", row[0] & 0xFFFFFFFFFFFFFFFF)
        a_at = len(w.b)
        w.b += b"\0\0\0\0"
        start = len(w.b)
        offsets = []
        for (name, declared, base), v in zip(columns[1:], row[1:]):
            offsets.append(len(w.b))
            w.cell(rank_of(declared), base, v)
        a = len(w.b) - start
        for o in offsets:
            w.length(o)
        b = len(w.b) - start - a
        struct.pack_into("<hh", w.b, a_at, a, b)
    return bytes(w.b)


def container(raw):
    block = lz4.block.compress(raw, store_size=False)
    if len(block) >= len(raw):
        return struct.pack("<ii", len(raw), len(raw)) + raw
    return struct.pack("<ii", len(raw), len(block)) + block


def lang(entries):
    w = Writer()
    w.b += struct.pack("<I", len(entries))
    for k, v in entries:
        w.string(k)
        w.cached(v)
    return bytes(w.b)


HERO = [("id", "Int64", "Int64"), ("name", "String", "String"), ("hp", "Int32", "Int32")]

MIXED = [("id", "Int64", "Int64"), ("title", "String", "String"), ("hp", "Int32", "Int32"),
         ("power", "Int64", "Int32"), ("rate", "Single", "Single"), ("ratio", "Double", "Double"),
         ("flag", "Boolean", "Boolean"), ("letter", "Char", "Char"), ("small", "Int16", "Int16"),
         ("big", "UInt64", "UInt64"), ("tags", "String[]", "String"), ("bytes", "Byte[]", "Byte"),
         ("grid", "Int32[][]", "Int32"), ("curve", "Single[][]", "Single"),
         ("level", "Int32", "String")]
MIXED_ROWS = [
    [10, "@welcome", 7, -5, 1.5, -0.1, True, "中", -2, 2**64 - 1, ["a", "", "b"], [1, 255],
     [[1, 2], [], [3]], [[0.5], [0.25, -1.0]], "x"],
    [11, "plain", -2147483648, 2147483647, 0.0, 1e300, False, "A", 32767, 0, [], [],
     [], [[2.5]], "y"],
    [-3, "@welcome", 0, 0, -2.0, 0.5, True, "z", 0, 1, ["@welcome"], [0], [[7]], [], ""],
]

LANG = [("@welcome", "Welcome"), ("@hello", "Hello {0}"), ("@a", "x")]


def main():
    out = os.path.abspath(sys.argv[1])
    bad = os.path.join(out, "bad")
    os.makedirs(bad, exist_ok=True)

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    hero = table(HERO, [[1, "Bob", 50], [2, "Bob", 70]])
    assert len(hero) == 108, len(hero)
    put("table108.bin", hero)
    put("table108.lz4", container(hero))
    mixed = table(MIXED, MIXED_ROWS)
    put("mixed.bin", mixed)
    put("mixed.lz4", container(mixed))
    put("lang.bin", lang([("@a", "x")]))
    put("lang_mixed.bin", lang(LANG))
    put("lang_mixed.lz4", container(lang(LANG)))

    # One fault each.
    neg = bytearray(hero)
    struct.pack_into("<h", neg, 67, -2)          # row 1's value block length a
    put("bad/negative_a.bin", bytes(neg))
    neg = bytearray(hero)
    struct.pack_into("<h", neg, 69, -0x8000)     # row 1's offset block length b
    put("bad/negative_b.bin", bytes(neg))
    long_a = bytearray(hero)
    struct.pack_into("<h", long_a, 93, 0x7FFF)   # row 2's a runs past the end
    put("bad/overlong_a.bin", bytes(long_a))
    put("bad/unknown_column.bin", table([("id", "Int64", "Int64"), ("mana", "Int32", "Int32")], [[1, 5]]))
    put("bad/unknown_type.bin", table([("id", "Int64", "Int64"), ("hp", "Int32", "Decimal")], []))
    put("bad/id_not_first.bin", table([("hp", "Int32", "Int32"), ("id", "Int64", "Int64")], []))
    rows = bytearray(hero)
    rows[58:59] = struct.pack(">I", 0x1FFFFFFF + 0x20000000)  # 536870911 rows in 49 bytes
    put("bad/huge_row_count.bin", bytes(rows))
    backref = bytearray(hero)
    struct.pack_into("<I", backref, 98, 5000)    # row 2's name points past the end
    put("bad/backref_past_end.bin", bytes(backref))
    dup = table(HERO, [[1, "Bob", 50], [1, "Ann", 70]])
    put("bad/duplicate_id.bin", dup)

    cells = []
    for declared, base, v in [
            ("Int32", "Int32", -7), ("Int32[]", "Int32", []), ("Int32[]", "Int32", [1, 2, 3]),
            ("Int32[][]", "Int32", [[1, 2], [], [3]]), ("String", "String", "中"),
            ("String[]", "String", ["hp", "hp", ""]), ("Single", "Single", 1.5),
            ("Double", "Double", 1.5), ("Single", "Single", -0.1), ("Boolean[]", "Boolean", [True, False]),
            ("Char[]", "Char", ["a", "中"]), ("UInt16[]", "UInt16", [65535]), ("SByte[]", "SByte", [-128]),
            ("Int64[][]", "Int64", [[-1], [2**62]]), ("UInt32", "UInt32", 4294967295),
            ("String[][]", "String", [["x", "y"], ["x"]])]:
        w = Writer()
        w.cell(rank_of(declared), base, v)
        cells.append([declared, base, w.b.hex()])
    with open(os.path.join(out, "cells.json"), "w") as f:
        json.dump(cells, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
