#!/usr/bin/python3
"""Builds the sample content the client runs on.

    build_package.py --pack-bundle PATH --sign-list PATH --out DIR [--payload DIR] [--payload-v2 DIR]
                     [--big-patch BYTES]

Writes, below DIR:
  package.zip        the installed package: "assets/..." with stored entries only (zip -0), holding
                     the launcher's bundles, the game's hero table and language text (binary forms
                     in LZ4 containers), the game's sound bank (content/SampleBank.json: its
                     catalogue "audio/soundbankconfig.bytes" and one bundle of events and clips
                     per folder, its clips synthesised here as WAV files with Python's wave
                     module), the fonts and the built-in "list.settings";
  cdn/v2/...         the patch for the CDN: the changed files and a "list.settings" with its
                     detached signature "list.settings.sig";
  keys/              the list-signing key pair made for this build (the private half never leaves
                     the build folder; the client gets the public half as a setting).

--payload is the sample game's payload folder (plugins/...), --payload-v2 its patched variant; both
are optional, so the launcher's own content builds before the game does. --big-patch adds the file
"sample/big_patch.bytes": 4096 bytes in the package, BYTES other bytes in the patch (both
deterministic), so the patch is as large as a test needs. Run again, it rewrites everything from the
descriptions.
"""
import argparse
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
CONTENT = os.path.join(HERE, "content")
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import config_export  # noqa: E402  (the exporter's binary forms)

LOADING_PACKAGE = {"id": "clgeo7zn", "name": "duqu_qidong", "items": [
    {"id": "hawg6", "name": "Main", "width": 1280, "height": 720,
     "transitions": [{"name": "t2", "duration": 0.25}], "children": [
        {"name": "n22", "type": "group"},
        {"name": "n36", "type": "progress", "group": "n22", "max": 100},
        {"name": "n38", "type": "progress", "group": "n22", "max": 100},
        {"name": "n39", "type": "text", "group": "n22"},
        {"name": "m_n9", "type": "text", "group": "n22"},
        {"name": "bg", "type": "loader"},
        {"name": "bugBtn", "type": "button"},
        {"name": "n51", "type": "image", "visible": False}]}]}

ALERT_PACKAGE = {"id": "grf5fhbp", "name": "Laucher_tips", "items": [
    {"id": "dq731", "name": "Main", "children": [{"name": "n5", "type": "component", "children": [
        {"name": "n2", "type": "text"},
        {"name": "n4", "type": "button"}, {"name": "n3", "type": "button"}]}]}]}

BUTTONS_PACKAGE = {"id": "gifssgy3", "name": "ruchanganniu", "items": [
    {"id": "wmni4", "name": "Main", "controllers": [{"name": "c1", "pages": 2, "selected": 0}],
     "children": [{"name": "wrap", "type": "group"},
                  {"name": "music", "type": "button", "group": "wrap"},
                  {"name": "service", "type": "button", "group": "wrap"},
                  {"name": "fixBtn", "type": "button", "group": "wrap"}]}]}

# The login scene and the default logo: the logo's child "logo" carries the animation whose clip
# length sets the logo countdown.
LOGIN_SCENE = {"name": "vdr_login_all", "children": [{"name": "camera"}]}
LOGO = {"name": "logo_qel", "active": False, "children": [
    {"name": "logo", "components": [
        {"type": "Animation", "fields": {"clips": {"vdr_login_logo_qel_ani": 0.5}}}]}]}

FONTS = ["NotoSansCJKsc-Regular", "NotoSansThai-Regular", "NotoSansArabic-Regular",
         "Arial-Regular", "NotoSansCJKsc-Bold", "NotoSansThai-Bold", "NotoSansArabic-Bold",
         "Arial-Bold", "NotoSansCJKsc-Mapping"]
BIG_PATCH_FILE = "sample/big_patch.bytes"
FONT_FILES = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"]


def big_bytes(tag, count):
    """Deterministic, incompressible bytes: the same tag and count give the same bytes."""
    return hashlib.shake_256(b"rt-sample-big-patch-" + tag).digest(count)


def write_bytes(root, rel, data):
    os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
    with open(os.path.join(root, rel), "wb") as f:
        f.write(data)


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def bundle(tool, work, out, assets):
    desc = os.path.join(work, os.path.basename(out) + ".json")
    with open(desc, "w", encoding="utf-8") as f:
        json.dump({"assets": assets}, f)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    run([tool, desc, out])


def text(name, body):
    return {"kind": "Text", "name": name, "text": body}


def config_asset(work, name, kind, body, tag):
    """A text asset holding the binary form of a table or language text in its LZ4 container."""
    raw = config_export.table_form(body) if kind == "table" else config_export.lang_form(body)
    path = os.path.join(work, "%s.%s.lz4" % (name, tag))
    with open(path, "wb") as f:
        f.write(config_export.container(raw))
    return {"kind": "Text", "name": name, "file": path}


def tone_samples(clip, frequency):
    """16-bit mono samples of a clip description: its notes ([hertz, seconds], in turn), each a
    sine (or, with "harmonics": n, the first n harmonics falling off as 1/k, a voiced sound) under
    a short attack and release so that no note clicks."""
    harmonics = clip.get("harmonics", 1)
    out = []
    for hertz, seconds in clip["notes"]:
        n = int(round(seconds * frequency))
        edge = max(1, min(n // 4, int(0.01 * frequency)))
        for i in range(n):
            t = i / frequency
            v = sum(math.sin(2 * math.pi * hertz * k * t) / k for k in range(1, harmonics + 1))
            env = min(1.0, i / edge, (n - 1 - i) / edge)
            out.append(int(round(0.4 * 32767 * env * v / sum(1 / k for k in range(1, harmonics + 1)))))
    return out


def clip_asset(work, name, clip, frequency):
    """The clip made as a WAV file (Python's wave module) and read back as the bundle's PCM."""
    samples = tone_samples(clip, frequency)
    path = os.path.join(work, name + ".wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(frequency)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    with wave.open(path, "rb") as r:
        frames = r.getnframes()
        pcm = r.readframes(frames)
    raw = os.path.join(work, name + ".pcm")
    with open(raw, "wb") as f:
        f.write(pcm)
    return {"kind": "AudioClip", "name": name, "frequency": frequency, "channels": 1, "frames": frames,
            "file": raw}


def sound_bank(work, pack, description):
    """The authored bank, {"bank", "frequency", "bundles": {folder: {"clips", "events", "assets"}}}:
    one bundle per folder ("Audio/Events/SFX" -> "audio/events/sfx.bytes") holding its clips
    (name -> notes as above), its events and the assets they name (name -> {"type", "fields"},
    the audio asset form), and the catalogue, which lists the events only, each at
    "<folder>$<event>"."""
    bank = json.loads(description)
    lines = []
    for folder, content in bank["bundles"].items():
        items = [clip_asset(work, name, clip, bank["frequency"]) for name, clip in content.get("clips", {}).items()]
        for table in ("assets", "events"):
            for name, doc in content.get(table, {}).items():
                items.append({"kind": "Data", "name": name, "json": {"type": doc["type"], "fields": doc["fields"]}})
        for name in content.get("events", {}):
            lines.append("%s,%s,%s$%s,AudioEvent" % (bank["bank"], name, folder, name))
        pack(folder.lower() + ".bytes", items)
    pack("audio/soundbankconfig.bytes", [text("SoundBankConfig", "\n".join(lines) + "\n")])


def read(name):
    with open(os.path.join(CONTENT, name), encoding="utf-8") as f:
        return f.read()


def list_line(root, rel):
    with open(os.path.join(root, rel), "rb") as f:
        data = f.read()
    return "%s|%s|%d" % (rel, hashlib.md5(data).hexdigest(), len(data))


def files_below(root):
    out = []
    for d, _, names in os.walk(root):
        for n in names:
            out.append(os.path.relpath(os.path.join(d, n), root).replace(os.sep, "/"))
    return sorted(out)


def copy_tree(src, dst):
    for rel in files_below(src):
        os.makedirs(os.path.dirname(os.path.join(dst, rel)), exist_ok=True)
        shutil.copyfile(os.path.join(src, rel), os.path.join(dst, rel))


def make_keys(keys):
    os.makedirs(keys, exist_ok=True)
    priv = os.path.join(keys, "list_key.pem")
    pub = os.path.join(keys, "list_key.pub.pem")
    if not os.path.exists(priv):
        run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", priv])
        os.chmod(priv, 0o600)
    run(["openssl", "pkey", "-in", priv, "-pubout", "-out", pub])
    return priv, pub


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pack-bundle", required=True)
    ap.add_argument("--sign-list", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--payload")
    ap.add_argument("--payload-v2")
    ap.add_argument("--big-patch", type=int, default=0, metavar="BYTES")
    a = ap.parse_args()
    if a.big_patch < 0:
        ap.error("--big-patch needs a byte count of 0 or more")

    out = os.path.abspath(a.out)
    work = os.path.join(out, "work")
    assets = os.path.join(out, "stage", "assets")
    cdn = os.path.join(out, "cdn", "v2")
    for d in (work, os.path.join(out, "stage"), os.path.join(out, "cdn")):
        shutil.rmtree(d, ignore_errors=True)
    os.makedirs(work)
    os.makedirs(assets)
    os.makedirs(cdn)
    tool = os.path.abspath(a.pack_bundle)

    def pack(rel, items, root=assets):
        bundle(tool, work, os.path.join(root, rel), items)

    pack("config/hotfixtipconfig.bytes", [text("HotFixTipConfig", read("HotFixTipConfig.txt"))])
    pack("config/launchertipconfig.bytes", [text("LauncherTipConfig", read("LauncherTipConfig.txt"))])
    # The game's hero table and language text; the patch raises Bob's hit points.
    pack("config/heroconfig.bytes", [config_asset(work, "HeroConfig", "table", read("HeroConfig.txt"), "v1")])
    pack("config/language.bytes", [config_asset(work, "Language", "lang", read("Language.txt"), "v1")])
    sound_bank(work, pack, read("SampleBank.json"))
    pack("uiviews/duqu_qidong.bytes", [text("duqu_qidong_fui", json.dumps(LOADING_PACKAGE))])
    pack("uiviews/laucher_tips.bytes", [text("Laucher_tips_fui", json.dumps(ALERT_PACKAGE))])
    pack("uiviews/ruchanganniu.bytes", [text("ruchanganniu_fui", json.dumps(BUTTONS_PACKAGE))])
    pack("scenes/vdr_login.bytes", [{"kind": "ObjectTemplate", "name": "vdr_login_all",
                                      "json": LOGIN_SCENE}])
    pack("scenes/vdr_login_logo_qel.bytes", [{"kind": "ObjectTemplate", "name": "logo_qel",
                                               "json": LOGO}])
    pack("allshaders.bytes", [{"kind": "Shader", "name": "FairyGUI/Image", "json": {}}])
    # Fonts are plain files (a TTF renamed), read as streams, not bundles. The character mapping
    # is left empty: the sample texts are Latin.
    font_files = [p for p in FONT_FILES if os.path.exists(p)]
    os.makedirs(os.path.join(assets, "fonts"), exist_ok=True)
    for name in FONTS:
        dst = os.path.join(assets, "fonts", name.lower() + ".bytes")
        if name.endswith("-Mapping"):
            open(dst, "wb").close()
        elif font_files:
            shutil.copyfile(font_files[1 if "Bold" in name and len(font_files) > 1 else 0], dst)
    if a.payload:
        copy_tree(os.path.abspath(a.payload), assets)
    if a.big_patch:
        write_bytes(assets, BIG_PATCH_FILE, big_bytes(b"v1", 4096))

    with open(os.path.join(assets, "list.settings"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(list_line(assets, rel) for rel in files_below(assets)) + "\n")

    package = os.path.join(out, "package.zip")
    if os.path.exists(package):
        os.remove(package)
    subprocess.run(["zip", "-0", "-q", "-r", "-D", package, "assets"], check=True,
                   cwd=os.path.join(out, "stage"))

    # The patch: new launcher tips, the changed hero row and, when the game is built, its patched
    # "Main".
    pack("config/launchertipconfig.bytes",
         [text("LauncherTipConfig", read("LauncherTipConfig.txt").replace("...", "... (v2)"))], cdn)
    pack("config/heroconfig.bytes", [config_asset(
        work, "HeroConfig", "table", read("HeroConfig.txt").replace("Bob\t50", "Bob\t55"), "v2")], cdn)
    if a.payload_v2:
        copy_tree(os.path.abspath(a.payload_v2), cdn)
    if a.big_patch:
        write_bytes(cdn, BIG_PATCH_FILE, big_bytes(b"v2", a.big_patch))
    base = {rel: list_line(assets, rel) for rel in files_below(assets) if rel != "list.settings"}
    for rel in files_below(cdn):
        base[rel] = list_line(cdn, rel)
    listing = os.path.join(cdn, "list.settings")
    with open(listing, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(base[k] for k in sorted(base)) + "\n")
    priv, _ = make_keys(os.path.join(out, "keys"))
    run([os.path.abspath(a.sign_list), priv, listing])
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
