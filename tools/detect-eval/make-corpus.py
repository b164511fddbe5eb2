#!/usr/bin/env python3
"""Builds a labelled corpus for the code page detector from the machine's translated man
pages and gettext catalogues (Debian packages manpages-LANG and the .mo files under
/usr/share/locale).

Every source document goes to one split only ("tune" or "held", by a hash of its path), so
that tuning never sees the text the held-out figures are measured on. Each sample is
  <out>/<split>/<lang>.<codepage>.<size>.<n>.txt
cut on character boundaries of its legacy encoding, plus <out>/<split>/<lang>.text with the
split's plain UTF-8 text (the detector's letter statistics are taken from the tune split).

Usage: make-corpus.py OUTDIR [--per-cell N] [--seed S]
"""
import argparse, glob, gzip, hashlib, os, random, re, struct, sys

# language -> (man page folders, locale folders)
SOURCES = {
    "de": (["de"], ["de"]), "fr": (["fr"], ["fr"]), "es": (["es"], ["es"]),
    "pl": (["pl"], ["pl"]), "cs": (["cs"], ["cs"]), "ru": (["ru"], ["ru"]),
    "el": (["el"], ["el"]), "tr": (["tr"], ["tr"]), "ja": (["ja"], ["ja"]),
    "zh-CN": (["zh_CN"], ["zh_CN"]), "zh-TW": (["zh_TW"], ["zh_TW"]), "ko": (["ko"], ["ko"]),
}
# language -> [(Windows code page, Python codec)]
PAGES = {
    "de": [(1252, "cp1252"), (850, "cp850")], "fr": [(1252, "cp1252"), (850, "cp850")],
    "es": [(1252, "cp1252"), (850, "cp850")],
    "pl": [(1250, "cp1250"), (852, "cp852")], "cs": [(1250, "cp1250"), (852, "cp852")],
    "ru": [(1251, "cp1251"), (866, "cp866"), (20866, "koi8_r")],
    "el": [(1253, "cp1253")], "tr": [(1254, "cp1254")], "ja": [(932, "cp932")],
    "zh-CN": [(936, "gbk")], "zh-TW": [(950, "cp950")], "ko": [(949, "cp949")],
}
SIZES = [200, 2000, 20000]

TROFF_ESCAPE = re.compile(r"\\f(\[[^\]]*\]|\(..|.)|\\\*(\[[^\]]*\]|\(..|.)|\\[&/,~|^%]|\\s[-+]?\d")


def man_text(path):
    with gzip.open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        return ""
    lines = []
    for line in text.splitlines():
        if line.startswith(".") or line.startswith("'"):
            # keep the text of headings and font macros, drop the rest of the markup
            m = re.match(r"^\.(SH|SS|B|I|BR|IR|RB|IB|BI)\s+(.*)$", line)
            if not m:
                continue
            line = m.group(2).replace('"', "")
        line = TROFF_ESCAPE.sub("", line).replace("\\-", "-").replace("\\e", "\\")
        lines.append(line)
    return "\n".join(lines)


def mo_text(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return ""
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    n, _, toff = struct.unpack(order + "III", data[8:20])
    out = []
    for i in range(1, n):  # entry 0 is the header
        length, offset = struct.unpack(order + "II", data[toff + 8 * i: toff + 8 * i + 8])
        try:
            msg = data[offset: offset + length].decode("utf-8")
        except UnicodeDecodeError:
            return ""
        out.extend(s for s in msg.split("\0") if s)
    return "\n".join(out)


def documents(lang):
    mans, locs = SOURCES[lang]
    for m in mans:
        for p in sorted(glob.glob(f"/usr/share/man/{m}/man*/*.gz")):
            yield p, man_text(p)
    for l in locs:
        for p in sorted(glob.glob(f"/usr/share/locale/{l}/LC_MESSAGES/*.mo")):
            yield p, mo_text(p)


def split_of(path):
    return "tune" if hashlib.sha1(path.encode()).digest()[0] % 2 == 0 else "held"


def cut(text, codec, size, rng):
    """Bytes of a stretch of `text` in `codec`, at most `size` long, ending on a whole
    character; characters the page lacks become '?' as a Windows program would write."""
    start = rng.randrange(0, max(1, len(text) - size))
    # start at a line start when one is near, as a file would
    nl = text.find("\n", start, start + 200)
    if nl >= 0:
        start = nl + 1
    out = bytearray()
    for ch in text[start:]:
        b = ch.encode(codec, errors="replace")
        if len(out) + len(b) > size:
            break
        out += b
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--per-cell", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    for split in ("tune", "held"):
        os.makedirs(os.path.join(args.out, split), exist_ok=True)
    for lang in SOURCES:
        texts = {"tune": [], "held": []}
        for path, text in documents(lang):
            # untranslated pages (English text in a translation's folder) say nothing
            if len(text) > 300 and sum(ord(c) > 127 for c in text) >= 0.01 * len(text):
                texts[split_of(path)].append(text)
        for split in ("tune", "held"):
            docs = texts[split]
            if not docs:
                print(f"{lang}: no {split} documents", file=sys.stderr)
                continue
            with open(os.path.join(args.out, split, f"{lang}.text"), "w", encoding="utf-8") as f:
                f.write("\n".join(docs))
            # documents long enough for a sample, weighted by length so that big pages count
            for page, codec in PAGES[lang]:
                for size in SIZES:
                    pool = [d for d in docs if len(d) > size * 0.6] or docs
                    weights = [len(d) for d in pool]
                    for n in range(args.per_cell):
                        doc = rng.choices(pool, weights)[0]
                        sample = cut(doc, codec, size, rng)
                        name = f"{lang}.{page}.{size}.{n}.txt"
                        with open(os.path.join(args.out, split, name), "wb") as f:
                            f.write(sample)
        print(f"{lang}: {len(texts['tune'])} tune / {len(texts['held'])} held documents", file=sys.stderr)


if __name__ == "__main__":
    main()
