#!/usr/bin/python3
"""The exporter's binary forms of configuration tables and language texts, from their text forms.

    config_export.py table   IN.txt OUT.bytes   a tab-separated table (three header lines: type
                                                names, annotations, column names) -> binary form
    config_export.py lang    IN.txt OUT.bytes   '@key=value' lines -> binary language form

The output is wrapped in the LZ4 container (one block, or the bytes stored when that is not
shorter), as the client reads it from bundles. Importable: table_form(text), lang_form(text),
container(raw).
"""
import struct
import sys

import lz4.block

# The header names of the text form -> the stored base type names.
BASES = {"bool": "Boolean", "sbyte": "SByte", "byte": "Byte", "short": "Int16", "ushort": "UInt16",
         "int": "Int32", "uint": "UInt32", "long": "Int64", "ulong": "UInt64", "float": "Single",
         "double": "Double", "char": "Char", "string": "String"}
FORMATS = {"Boolean": "<?", "SByte": "<b", "Byte": "<B", "Int16": "<h", "UInt16": "<H", "Int32": "<i",
           "UInt32": "<I", "Int64": "<q", "UInt64": "<Q", "Single": "<f", "Double": "<d"}


class _Out:
    def __init__(self):
        self.b = bytearray()
        self.cache = {}

    def length(self, v):
        if v < 0x80:
            self.b += bytes([0x80 | v])
        elif v < 0x4000:
            self.b += struct.pack(">H", v + 0x4000)
        else:
            self.b += struct.pack(">I", v + 0x20000000)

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

    def scalar(self, base, text):
        if base == "String":
            self.cached(text)
        elif base == "Char":
            self.b += struct.pack("<H", ord(text) if len(text) == 1 else 0)
        elif base == "Boolean":
            self.b += struct.pack("<?", text in ("TRUE", "true", "1", "True"))
        elif base in ("Single", "Double"):
            self.b += struct.pack(FORMATS[base], float(text or 0))
        else:
            self.b += struct.pack(FORMATS[base], int(text or 0))

    def cell(self, rank, base, text):
        if rank == 0:
            self.scalar(base, text)
        elif rank == 1:
            pieces = text.split("#") if text else []
            self.length(len(pieces))
            for p in pieces:
                self.scalar(base, p)
        else:
            rows = text.split("|") if text else []
            self.length(len(rows))
            for r in rows:
                self.cell(1, base, r)


def table_form(text):
    lines = [l for l in text.lstrip("\ufeff").replace("\r\n", "\n").split("\n")]
    types, names = lines[0].split("\t"), lines[2].split("\t")
    columns = []
    for t, n in zip(types, names):
        rank = t.count("[]")
        columns.append((n, BASES[t.replace("[]", "")], rank))
    rows = [l.split("\t") for l in lines[3:] if l.strip("\t")]
    out = _Out()
    out.length(len(columns))
    for n, base, _ in columns:
        out.string(n)
        out.cached(base)
    out.length(len(rows))
    for cells in rows:
        out.b += struct.pack("<q", int(cells[0]))
        at = len(out.b)
        out.b += b"\0\0\0\0"
        start = len(out.b)
        offsets = []
        for (n, base, rank), text in zip(columns[1:], cells[1:] + [""] * len(columns)):
            offsets.append(len(out.b))
            out.cell(rank, base, text)
        a = len(out.b) - start
        for o in offsets:
            out.length(o)
        struct.pack_into("<hh", out.b, at, a, len(out.b) - start - a)
    return bytes(out.b)


def lang_form(text):
    entries = {}
    for line in text.replace("\r", "\n").split("\n"):
        if line.startswith("@") and "=" in line:
            k, v = line.split("=", 1)
            if v:
                entries[k] = v.replace("\\n", "\n")
    out = _Out()
    out.b += struct.pack("<I", len(entries))
    for k, v in entries.items():
        out.string(k)
        out.cached(v)
    return bytes(out.b)


def container(raw):
    block = lz4.block.compress(raw, store_size=False)
    if len(block) >= len(raw):
        return struct.pack("<ii", len(raw), len(raw)) + raw
    return struct.pack("<ii", len(raw), len(block)) + block


def main():
    kind, src, dst = sys.argv[1:4]
    with open(src, encoding="utf-8") as f:
        text = f.read()
    raw = table_form(text) if kind == "table" else lang_form(text)
    with open(dst, "wb") as f:
        f.write(container(raw))
    return 0


if __name__ == "__main__":
    sys.exit(main())
