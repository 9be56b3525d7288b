#!/usr/bin/python3
"""Builds the package archives the archive tests read, with Info-ZIP zip and Python's zipfile,
plus byte-patched corrupt copies, and writes what an independent reader expects of each.

usage: make_archives.py OUT_DIR

OUT_DIR/expect.json:
  "archives": {file: {key: [data offset, size, crc32]}}   the index a reader must build
  "corrupt":  [[file, outer error, inner error or null]]  what indexing each copy must raise
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
rng = random.Random(20200)
expect = {"archives": {}, "corrupt": []}


def indexed_name(name):
    return (len(name) > 7 and not name.endswith("/") and name.startswith("assets/")
            and not name.startswith("assets/bin/"))


def expectation(path):
    """Stored entries under assets/, located through their local headers."""
    result = {}
    with open(path, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.compress_size != info.file_size or not indexed_name(info.filename):
                continue
            at = info.header_offset
            sig, = struct.unpack_from("<I", raw, at)
            assert sig == 0x04034B50, path
            n, m = struct.unpack_from("<HH", raw, at + 26)
            data = z.read(info)
            result[info.filename[len("assets/"):]] = [at + 30 + n + m, info.file_size,
                                                      zlib.crc32(data)]
    return result


def tree(root):
    """A package tree: stored bundles, text, a folder, excluded bin/ files, non-asset files."""
    shutil.rmtree(root, ignore_errors=True)
    files = {
        "assets/a.bundle": bytes(rng.getrandbits(8) for _ in range(5000)),
        "assets/sub/b.txt": b"hello archive\n" * 50,
        "assets/x": b"short name",
        "assets/bin/Data/managed.dll": b"not indexed",
        "assets/empty.bin": b"",
        "assets/deep/er/c.bytes": bytes(range(256)) * 3,
        "AndroidManifest.xml": b"<manifest/>",
        "classes.dex": b"dex\n035",
    }
    for name, data in files.items():
        p = os.path.join(root, name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "assets", "folder"), exist_ok=True)


def infozip(name, *flags, stdin=None):
    path = os.path.join(out, name)
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["zip", "-q", "-r", "-X", *flags, path, "assets", "AndroidManifest.xml",
                    "classes.dex"], cwd=src, check=True, input=stdin)
    subprocess.run(["unzip", "-tqq", path], check=True, stdout=subprocess.DEVNULL)
    expect["archives"][name] = expectation(path)
    return path


src = os.path.join(out, "tree")
tree(src)
# Info-ZIP keeps its UT/ux extras unless -X; the UT/ux case is the plain one.
infozip("infozip_stored.apk", "-0")
subprocess.run(["zip", "-q", "-r", "-0", os.path.join(out, "infozip_extras.apk"), "assets"],
               cwd=src, check=True)
expect["archives"]["infozip_extras.apk"] = expectation(os.path.join(out, "infozip_extras.apk"))
infozip("infozip_deflated.apk", "-9")
infozip("infozip_nodirs.apk", "-0", "-D")
infozip("infozip_comment.apk", "-0", "-z", stdin=b"a comment for the archive\n" * 40)
subprocess.run(["zip", "-q", "-r", "-0", "-fz", os.path.join(out, "infozip_zip64.apk"), "assets"],
               cwd=src, check=True)
expect["archives"]["infozip_zip64.apk"] = expectation(os.path.join(out, "infozip_zip64.apk"))
# The split packages beside the installed one, and the expansion files.
for name, content in [("split0.apk", b"from split 0"), ("split1.apk", b"from split 1"),
                      ("obbmain.zip", b"from main obb"), ("obbpatch.zip", b"from patch obb")]:
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_STORED) as z:
        z.writestr("assets/shared.txt", content)
        z.writestr("assets/only_" + name + ".txt", content)
    expect["archives"][name] = expectation(os.path.join(out, name))

# Python's zipfile: stored entries, an empty archive, a duplicate name.
with zipfile.ZipFile(os.path.join(out, "py_stored.apk"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("assets/config/table.bytes", b"\x01\x02\x03" * 100)
    z.writestr("assets/Upper/Case.bundle", b"CASE")
    z.writestr("assets/dir/", b"")
    z.writestr(zipfile.ZipInfo("assets/deflated.txt"), b"d" * 1000, zipfile.ZIP_DEFLATED)
    z.writestr("lib/arm64/libx.so", b"elf")
expect["archives"]["py_stored.apk"] = expectation(os.path.join(out, "py_stored.apk"))

with zipfile.ZipFile(os.path.join(out, "py_empty.apk"), "w"):
    pass
assert os.path.getsize(os.path.join(out, "py_empty.apk")) == 22
expect["archives"]["py_empty.apk"] = {}

import warnings
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    with zipfile.ZipFile(os.path.join(out, "py_duplicate.apk"), "w") as z:
        z.writestr("assets/twice.txt", b"first")
        z.writestr("assets/twice.txt", b"second")
expect["corrupt"].append(["py_duplicate.apk", "duplicate", None])

# Only the local header offset escaped: 32-bit sizes, an end record without escapes but with a
# zip64 record and locator before it.
limit = zipfile.ZIP64_LIMIT
zipfile.ZIP64_LIMIT = 1000
with zipfile.ZipFile(os.path.join(out, "py_offset_only.apk"), "w", zipfile.ZIP_STORED) as z:
    for i in range(3):
        z.writestr("assets/part%d.bin" % i, bytes([i]) * 600)
zipfile.ZIP64_LIMIT = limit
expect["archives"]["py_offset_only.apk"] = expectation(os.path.join(out, "py_offset_only.apk"))

# 65,536 entries: the 16-bit count is escaped.
with zipfile.ZipFile(os.path.join(out, "py_many.apk"), "w", zipfile.ZIP_STORED) as z:
    for i in range(65536):
        z.writestr("assets/m/%05d" % i, bytes([i & 0xFF]))
expect["archives"]["py_many.apk"] = expectation(os.path.join(out, "py_many.apk"))
assert len(expect["archives"]["py_many.apk"]) == 65536


# ---------------------------------------------------------------------------------------------
# Corrupt copies.

def read(name):
    with open(os.path.join(out, name), "rb") as f:
        return bytearray(f.read())


def write(name, data, outer, inner):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    expect["corrupt"].append([name, outer, inner])


def eocd(data):
    at = data.rfind(b"PK\x05\x06")
    assert at >= 0
    return at


base = read("py_stored.apk")
e = eocd(base)
count, = struct.unpack_from("<H", base, e + 10)
cd, = struct.unpack_from("<I", base, e + 16)

d = bytearray(base); struct.pack_into("<HH", d, e + 8, count + 1, count + 1)
write("c_count_plus.apk", d, "Number of entries does not match", None)
d = bytearray(base); struct.pack_into("<HH", d, e + 8, count - 1, count - 1)
write("c_count_minus.apk", d, "Number of entries does not match", None)
d = bytearray(base); struct.pack_into("<H", d, e + 8, count - 1)
write("c_count_on_disk.apk", d, "CDCorrupt", "SplitSpanned")
d = bytearray(base); struct.pack_into("<H", d, e + 4, 1)
write("c_disk_number.apk", d, "CDCorrupt", "SplitSpanned")
d = bytearray(base); struct.pack_into("<I", d, e + 16, len(base) + 1000)
write("c_dir_past_end.apk", d, "CDCorrupt", "FieldTooBigOffsetToCD")
d = bytearray(base); d[0] ^= 0xFF  # the first entry is indexed
write("c_local_signature.apk", d, "Local file header corrupt", None)
# The last central header's name runs past the end of the file.
last = base.rfind(b"PK\x01\x02", 0, e)
d = bytearray(base); struct.pack_into("<H", d, last + 28, 0xFFFF)
write("c_name_past_end.apk", d, "CentralDirectoryInvalid", "end")
# A local header offset past the end of the file.
first = cd
d = bytearray(base); struct.pack_into("<I", d, first + 42, len(base) + 10)
write("c_local_past_end.apk", d, "CentralDirectoryInvalid", "end")
# A directory cut short: the end record follows half a header, whose fields then run past the end.
d = base[:cd + 20] + base[e:]
write("c_truncated_dir.apk", d, "CentralDirectoryInvalid", "end")
write("c_empty_file.apk", b"", "CDCorrupt", "seek")
write("c_10_bytes.apk", b"PK\x05\x06" + b"\x00" * 6, "CDCorrupt", "seek")
write("c_18_bytes.apk", b"\x00" * 18, "CDCorrupt", "SignatureConstant")
write("c_no_eocd.apk", bytes(rng.getrandbits(8) for _ in range(3000)), "CDCorrupt",
      "SignatureConstant")
# An end record further back than any comment allows is not searched for.
write("c_eocd_too_far.apk", base + b"\x00" * 70000, "CDCorrupt", "SignatureConstant")

z64 = read("infozip_zip64.apk")
e = eocd(z64)
loc = e - 20
assert z64[loc:loc + 4] == b"PK\x06\x07"
rec, = struct.unpack_from("<Q", z64, loc + 8)
assert z64[rec:rec + 4] == b"PK\x06\x06"
d = bytearray(z64); struct.pack_into("<Q", d, loc + 8, rec | (1 << 63))
write("c64_locator_top_bit.apk", d, "CDCorrupt", "FieldTooBigOffsetToZip64EOCD")
d = bytearray(z64); d[rec] ^= 0xFF
write("c64_record_signature.apk", d, "CDCorrupt", "Zip64EOCDNotWhereExpected")
d = bytearray(z64); struct.pack_into("<Q", d, rec + 32, 1 << 63)
write("c64_count_top_bit.apk", d, "CDCorrupt", "FieldTooBigNumEntries")
d = bytearray(z64); struct.pack_into("<Q", d, rec + 48, 1 << 63)
write("c64_offset_top_bit.apk", d, "CDCorrupt", "FieldTooBigOffsetToCD")
d = bytearray(z64); struct.pack_into("<Q", d, rec + 24, 1)
write("c64_count_on_disk.apk", d, "CDCorrupt", "SplitSpanned")
# A count of 2^40 entries: must fail on the count, not on an allocation.
d = bytearray(z64); struct.pack_into("<QQ", d, rec + 24, 1 << 40, 1 << 40)
write("c64_huge_count.apk", d, "Number of entries does not match", None)
# The zip64 extra of a central header with its top bit set.
h = z64.find(b"PK\x01\x02")
n, m = struct.unpack_from("<HH", z64, h + 28)
extra = h + 46 + n
i = extra
while i < extra + m:
    tag, size = struct.unpack_from("<HH", z64, i)
    if tag == 1:
        break
    i += 4 + size
assert tag == 1 and size == 8
d = bytearray(z64); struct.pack_into("<Q", d, i + 4, 1 << 63)
write("c64_extra_top_bit.apk", d, "FieldTooBigUncompressedSize", None)
# The tag-1 block of the wrong size is skipped: the 32-bit escape 0xFFFFFFFF stays the size, and
# the entry no longer counts as stored.
d = bytearray(z64); struct.pack_into("<H", d, i, 0x7777)
write("c64_extra_retagged.apk", d, None, None)

# The disk-number escape also leads to the zip64 record, and without a locator the 32-bit values
# stand: both still index.
d = bytearray(z64); struct.pack_into("<HH", d, e + 4, 0xFFFF, 0xFFFF)
write("c64_disk_escape.apk", d, None, None)
e = eocd(base)
d = bytearray(base); struct.pack_into("<HH", d, e + 4, 0xFFFF, 0xFFFF)
write("c_disk_escape_no_locator.apk", d, None, None)

with open(os.path.join(out, "expect.json"), "w") as f:
    json.dump(expect, f)
shutil.rmtree(src)
print("fixtures in", out)
