#!/usr/bin/python3
"""Writer and scrambler of the headless engine's asset bundles, in the standard library only.

A second, independent implementation of what tools/pack_bundle.cpp writes, kept for
cross-checks: for the same description both produce the same bytes (inline "json" documents are
written compactly with sorted keys, as the C++ tool does; use integers there, or "file", when
byte equality matters).

    hbndl.py pack DESCRIPTION.json OUT [--scramble --table TABLE_FILE]
    hbndl.py scramble IN OUT --table TABLE_FILE     (scrambling twice restores the file)

The description format is the one pack_bundle documents. The table file holds the 256-byte
scrambler table; it is never printed.
"""

import json
import os
import struct
import sys

SIGNATURE = b"HBNDL"
VERSION = 1
KINDS = {
    "text": 1, "texture": 2, "sprite": 3, "objecttemplate": 4, "scene": 5,
    "audioclip": 6, "shader": 7, "material": 8, "data": 9, "manifest": 10,
}
SCRAMBLED_PREFIX = 2020


class BundleError(Exception):
    pass


def read_table(path):
    with open(path, "rb") as f:
        table = f.read()
    if len(table) != 256:
        raise BundleError("the table file must hold exactly 256 bytes")
    if 0 in table:
        raise BundleError("the table has a zero entry")
    return table


def scramble(data, table):
    out = bytearray(data)
    length = len(out)
    for q in range(min(length, SCRAMBLED_PREFIX)):
        out[q] ^= table[(q + length) % 256]
    return bytes(out)


def _int(asset, key, lo, hi):
    v = asset.get(key)
    if not isinstance(v, int) or isinstance(v, bool) or not lo <= v <= hi:
        raise BundleError("'%s' must be an integer in [%d, %d]" % (key, lo, hi))
    return v


def _file_bytes(asset, base):
    name = asset.get("file")
    if name is None:
        return b""
    with open(os.path.join(base, name), "rb") as f:
        return f.read()


def payload(asset, base):
    kind = KINDS.get(str(asset.get("kind", "")).lower())
    if kind is None:
        raise BundleError("unknown kind %r" % asset.get("kind"))
    if kind == 1:
        if "text" in asset:
            return kind, asset["text"].encode("utf-8")
        return kind, _file_bytes(asset, base)
    if kind == 2:
        w = _int(asset, "width", 1, 65535)
        h = _int(asset, "height", 1, 65535)
        fmt = str(asset.get("format", "RGBA32")).lower()
        if fmt not in ("rgba32", "alpha8"):
            raise BundleError("unknown texture format")
        code, bpp = (1, 4) if fmt == "rgba32" else (0, 1)
        if "fill" in asset:
            fill = asset["fill"]
            if len(fill) != bpp:
                raise BundleError("'fill' must hold one value per channel")
            pixels = bytes(fill) * (w * h)
        else:
            pixels = _file_bytes(asset, base)
        if len(pixels) != w * h * bpp:
            raise BundleError("texture pixel data has the wrong size")
        return kind, struct.pack("<HHB", w, h, code) + pixels
    if kind == 6:
        freq = _int(asset, "frequency", 1, 0x7FFFFFFF)
        ch = _int(asset, "channels", 1, 65535)
        frames = _int(asset, "frames", 0, 0x7FFFFFFF)
        if "samples" in asset:
            pcm = struct.pack("<%dh" % len(asset["samples"]), *asset["samples"])
        else:
            pcm = _file_bytes(asset, base)
        if pcm and len(pcm) != frames * ch * 2:
            raise BundleError("audio clip sample data has the wrong size")
        return kind, struct.pack("<IHI", freq, ch, frames) + pcm
    if "json" in asset:
        text = json.dumps(asset["json"], sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        return kind, text.encode("utf-8")
    data = _file_bytes(asset, base)
    json.loads(data.decode("utf-8"))  # a bad document fails here, as in the C++ tool
    return kind, data


def build(items):
    seen = set()
    for kind, name, _ in items:
        key = (kind, name.lower())
        if not name or key in seen:
            raise BundleError("empty or duplicate name %r" % name)
        seen.add(key)
    names = [n.encode("utf-8") for _, n, _ in items]
    table_len = sum(19 + len(n) for n in names)
    out = bytearray(SIGNATURE + bytes([VERSION]) + b"\0\0")
    out += struct.pack("<II", len(items), table_len)
    offset = 16 + table_len
    for (kind, _, data), name in zip(items, names):
        out += struct.pack("<BH", kind, len(name)) + name + struct.pack("<QQ", offset, len(data))
        offset += len(data)
    for _, _, data in items:
        out += data
    return bytes(out)


def pack(desc_path):
    with open(desc_path, "rb") as f:
        desc = json.loads(f.read().decode("utf-8"))
    base = os.path.dirname(os.path.abspath(desc_path))
    items = []
    for i, asset in enumerate(desc["assets"]):
        try:
            kind, data = payload(asset, base)
        except (BundleError, AttributeError, KeyError, TypeError, ValueError, OSError, struct.error) as e:
            raise BundleError("asset %d: %s" % (i, e))
        items.append((kind, asset["name"], data))
    return build(items)


def main(argv):
    args = argv[1:]
    table_path = None
    if "--table" in args:
        i = args.index("--table")
        if i + 1 >= len(args):
            return usage()
        table_path = args[i + 1]
        del args[i:i + 2]
    do_scramble = "--scramble" in args
    args = [a for a in args if a != "--scramble"]
    try:
        if len(args) == 3 and args[0] == "pack":
            data = pack(args[1])
            if do_scramble:
                if not table_path:
                    return usage()
                data = scramble(data, read_table(table_path))
        elif len(args) == 3 and args[0] == "scramble" and table_path:
            with open(args[1], "rb") as f:
                data = scramble(f.read(), read_table(table_path))
        else:
            return usage()
        tmp = args[2] + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, args[2])
        return 0
    except (BundleError, OSError, ValueError) as e:
        sys.stderr.write("hbndl: %s\n" % e)
        return 1


def usage():
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
