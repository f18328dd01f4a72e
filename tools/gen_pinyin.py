#!/usr/bin/env python3
"""Generates core/jianma_table.inc, the data behind MakeJianMa (pinyin initials).

Sources (Debian 12 packages, nothing is fetched from the network):

  * unicode-data (15.0.0-1):
      /usr/share/unicode/Unihan_Readings.txt.bz2
    Unihan's Mandarin readings. kMandarin (its first value: the customary
    reading in mainland China) is the base reading of every character; the
    fields kHanyuPinlu, kXHC1983, kTGHZ2013 and kHanyuPinyin fill the few gaps
    and list every accepted reading of a character.
  * rime-data-pinyin-simp:
      /usr/share/rime-data/pinyin_simp.dict.yaml
    Single-character entries of the simplified-Chinese pinyin input dictionary
    (from the Android Pinyin IME) with usage weights. For a polyphonic character
    whose everyday reading is used clearly more than the dictionary's first one
    (长袖 "chang", 弹力 "tan", 牛仔 "zai"), the reading with the higher weight
    wins, provided Unihan lists it for the character.
  * EVERYDAY below: a short list of readings fixed by hand where both sources
    miss the everyday reading used in shop, goods and colour names. Every entry
    must be a reading that Unihan lists for the character.
  * The GBK code page is Python's own "gbk" codec (the Windows code page 936
    less its private-use area).

Output (C++ source, included by core/jianma.cpp):
  kJmSyllables   syllable list: index 0 is "no reading", then the syllables in
                 alphabetical order; each entry is a length byte and 6 letters,
                 lower case, "v" standing for u-umlaut.
  kJmGbkPinyin   one 16-bit syllable index per GBK double-byte code, lead 0x81..0xFE,
                 trail 0x40..0xFE (126 rows of 191), 0 when there is no reading.
  kJmRowA2       the digits of the numbered symbols of GBK row 0xA2 (trail 0xA1..0xFE).
  kJmGreek       transliteration of the Greek letters of row 0xA6 in alphabet order.
  kJmUniPage / kJmUniToGbk
                 Unicode (BMP) -> GBK double-byte code, a page table of 256-entry
                 pages; 0 when the character is not in GBK. ASCII maps to itself
                 and is not stored.

Run from the repository root:  python3 tools/gen_pinyin.py
"""

import argparse
import bz2
import collections
import os
import re
import sys
import unicodedata

UNIHAN = "/usr/share/unicode/Unihan_Readings.txt.bz2"
RIME = "/usr/share/rime-data/pinyin_simp.dict.yaml"

# Readings fixed by hand: the everyday reading in names of goods, colours,
# materials and shops, where the two sources above pick another one.
EVERYDAY = {
    "长": "chang",   # 长袖, 长裤, 长款
    "仔": "zai",     # 牛仔
    "行": "xing",    # 行 (not 银行's hang)
    "弹": "tan",     # 弹力
    "咖": "ka",      # 咖啡色
    "伽": "jia",     # 瑜伽
    "薄": "bao",     # 薄款
    "腌": "yan",     # 腌制
    "综": "zong",    # 综合
    "夹": "jia",     # 夹克
    "藏": "zang",    # 藏青
    "裳": "shang",   # 衣裳
    "咳": "ke",      # 咳嗽
    "傀": "kui",     # 傀儡
    "栅": "zha",     # 栅栏
    "辗": "zhan",    # 辗转
    "茄": "qie",     # 茄子, 番茄
    "炔": "que",     # 乙炔 (gui is only a surname)
    "粘": "zhan",    # 粘扣, 粘贴
    "柞": "zuo",     # 柞蚕丝
    "肋": "lei",     # 肋骨
}

# GB2312 files its 3755 level-1 characters (rows 0xB0..0xD7) in the order of
# their readings, so a character's place there names its common reading. The
# hand list is checked against it: an entry that differs from its place is
# one of these, read otherwise on purpose in shop and goods names.
AGAINST_GB2312 = {
    "藏": "cang",    # 藏青 is zang
    "弹": "dan",     # 弹力 is tan
    "仔": "zi",      # 牛仔 is zai
}

# Use the input dictionary's reading only when it is used this much and clearly
# more than Unihan's first reading.
RIME_MIN_WEIGHT = 100
RIME_MIN_RATIO = 1.2

GREEK = ["a", "b", "g", "d", "e", "z", "e", "th", "i", "k", "l", "m",
         "n", "x", "o", "p", "r", "s", "t", "u", "ph", "kh", "ps", "o"]

SYLLABLE_RE = re.compile(r"^[a-z]{1,6}$")


def norm_reading(text):
    """Tone-marked pinyin -> plain lower-case letters, v for u-umlaut."""
    s = unicodedata.normalize("NFD", text.strip().lower())
    s = s.replace("u\u0308", "v").replace("e\u0302", "e")
    s = "".join(c for c in s if not unicodedata.combining(c))
    return s


def load_unihan(path):
    """char -> (base reading or None, set of all readings)."""
    fields = collections.defaultdict(dict)
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cp, key, value = line.rstrip("\n").split("\t", 2)
            if key in ("kMandarin", "kHanyuPinlu", "kXHC1983", "kTGHZ2013", "kHanyuPinyin"):
                fields[chr(int(cp[2:], 16))][key] = value
    out = {}
    for ch, f in fields.items():
        ordered = []  # readings in order of preference
        if "kMandarin" in f:
            ordered += f["kMandarin"].split()
        if "kHanyuPinlu" in f:
            ordered += [re.sub(r"\(.*\)$", "", r) for r in f["kHanyuPinlu"].split()]
        for key in ("kXHC1983", "kTGHZ2013", "kHanyuPinyin"):
            if key in f:
                for item in f[key].split():
                    ordered += item.split(":", 1)[1].split(",")
        readings = [norm_reading(r) for r in ordered]
        readings = [r for r in readings if SYLLABLE_RE.match(r)]
        if readings:
            out[ch] = (readings[0], set(readings))
    return out


def load_rime(path):
    """char -> {reading: weight} from the single-character entries."""
    out = collections.defaultdict(dict)
    with open(path, encoding="utf-8") as f:
        body = False
        for line in f:
            if line.startswith("..."):
                body = True
                continue
            if not body:
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 2 or len(parts[0]) != 1 or " " in parts[1]:
                continue
            reading = parts[1].strip()
            reading = {"lue": "lve", "nue": "nve"}.get(reading, reading)
            weight = int(parts[2]) if len(parts) > 2 and parts[2].strip().isdigit() else 0
            out[parts[0]][reading] = max(weight, out[parts[0]].get(reading, 0))
    return out


def gbk_char(lead, trail):
    try:
        return bytes([lead, trail]).decode("gbk")
    except UnicodeDecodeError:
        return None


def choose_reading(ch, unihan, rime, stats):
    if ch not in unihan:
        # Compatibility ideographs read like their unified character.
        folded = unicodedata.normalize("NFKC", ch)
        if folded != ch and len(folded) == 1 and folded in unihan:
            stats["compat"] += 1
            ch = folded
        else:
            return None
    base, readings = unihan[ch]
    if ch in EVERYDAY:
        stats["everyday"] += 1
        return EVERYDAY[ch]
    weights = rime.get(ch)
    if weights:
        top, top_w = max(weights.items(), key=lambda kv: (kv[1], kv[0] == base))
        if (top != base and top in readings and top_w >= RIME_MIN_WEIGHT
                and top_w >= RIME_MIN_RATIO * weights.get(base, 0)):
            stats["usage"] += 1
            return top
    stats["unihan"] += 1
    return base


def gb2312_level1_readings(unihan):
    """char -> the reading its place in GB2312 level 1 gives it.

    Walks the level-1 characters in code order, keeping the reading reached
    so far; each character takes the first of its readings that does not
    sort before it (u-umlaut after u, as GB2312 sorts)."""
    def key(r):
        return r.replace("v", "u~")
    out = {}
    current = ""
    for lead in range(0xB0, 0xD8):
        for trail in range(0xA1, 0xFF):
            if lead == 0xD7 and trail > 0xF9:
                break
            ch = bytes([lead, trail]).decode("gb2312")
            readings = sorted(unihan[ch][1], key=key)
            later = [r for r in readings if key(r) >= key(current)]
            current = later[0] if later else readings[0]
            out[ch] = current
    return out


def check_everyday_against_gb2312(unihan):
    filed = gb2312_level1_readings(unihan)
    for ch, reading in EVERYDAY.items():
        if ch not in filed:
            continue
        if filed[ch] != reading and AGAINST_GB2312.get(ch) != filed[ch]:
            sys.exit("EVERYDAY: %s is read %s, GB2312 files it under %s" % (ch, reading, filed[ch]))
    for ch, place in AGAINST_GB2312.items():
        if filed.get(ch) != place or ch not in EVERYDAY:
            sys.exit("AGAINST_GB2312: %s is not filed under %s or has no everyday reading" % (ch, place))
    return filed


def c_syllable(s):
    return "{%d, {%s}}" % (len(s), ", ".join("'%s'" % c for c in s))


def wrap(values, per_line, fmt):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--unihan", default=UNIHAN)
    ap.add_argument("--rime", default=RIME)
    ap.add_argument("--out", default=os.path.join(root, "core", "jianma_table.inc"))
    args = ap.parse_args()

    unihan = load_unihan(args.unihan)
    rime = load_rime(args.rime)
    for ch, reading in EVERYDAY.items():
        if ch not in unihan or reading not in unihan[ch][1]:
            sys.exit("EVERYDAY: %s is not read %s" % (ch, reading))
    filed = check_everyday_against_gb2312(unihan)

    stats = collections.Counter()
    per_code = {}  # (lead, trail) -> reading
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            ch = gbk_char(lead, trail)
            if ch is None or len(ch) != 1:
                continue
            stats["gbk"] += 1
            reading = choose_reading(ch, unihan, rime, stats)
            if reading is not None:
                per_code[(lead, trail)] = reading

    syllables = [""] + sorted(set(per_code.values()))
    for s in syllables[1:]:
        if not SYLLABLE_RE.match(s):
            sys.exit("bad syllable %r" % s)
    index = {s: i for i, s in enumerate(syllables)}
    table = []
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            table.append(index[per_code[(lead, trail)]] if (lead, trail) in per_code else 0)

    # Row 0xA2: numbered symbols -> their digits.
    row_a2 = []
    for trail in range(0xA1, 0xFF):
        ch = gbk_char(0xA2, trail)
        value = unicodedata.numeric(ch, None) if ch else None
        row_a2.append(str(int(value)) if value is not None and value == int(value) else "")
    if row_a2[:3] != ["1", "2", "3"] or "20" not in row_a2 or "12" not in row_a2:
        sys.exit("row A2 does not look like the numbered symbols")

    # Row 0xA6: Greek capitals at trail 0xA1.., small letters at 0xC1...
    for i in range(24):
        cap, small = gbk_char(0xA6, 0xA1 + i), gbk_char(0xA6, 0xC1 + i)
        if not ("GREEK CAPITAL LETTER" in unicodedata.name(cap)
                and "GREEK SMALL LETTER" in unicodedata.name(small)
                and cap.lower() == small):
            sys.exit("row A6 is not the Greek alphabet at %d" % i)

    # Unicode -> GBK, 256-entry pages.
    uni = {}
    for cp in range(0x80, 0x10000):
        if 0xD800 <= cp < 0xE000:
            continue
        try:
            b = chr(cp).encode("gbk")
        except UnicodeEncodeError:
            continue
        if len(b) == 2:
            uni[cp] = (b[0] << 8) | b[1]
    page_of = {}
    for cp in uni:
        page_of.setdefault(cp >> 8, len(page_of) + 1)
    pages = sorted(page_of)
    page_of = {p: i + 1 for i, p in enumerate(pages)}
    page_index = [page_of.get(p, 0) for p in range(256)]

    with_reading = sum(1 for v in table if v)
    out = []
    out.append("// Generated by tools/gen_pinyin.py; do not edit by hand.")
    out.append("// Sources: Debian packages unicode-data (Unihan_Readings.txt, kMandarin and")
    out.append("// related fields) and rime-data-pinyin-simp (pinyin_simp.dict.yaml usage")
    out.append("// weights), a short hand list of everyday readings, Python's gbk codec.")
    out.append("// %d GBK characters, %d with a reading, %d syllables." % (
        stats["gbk"], with_reading, len(syllables) - 1))
    out.append("")
    out.append("struct JmSyllable {")
    out.append("  unsigned char len;")
    out.append("  char text[6];")
    out.append("};")
    out.append("")
    out.append("constexpr int kJmSyllableCount = %d;  // entry 0 is \"no reading\"" % len(syllables))
    out.append("constexpr JmSyllable kJmSyllables[kJmSyllableCount] = {")
    out.append("    {0, {}},")
    out.append(wrap(syllables[1:], 4, c_syllable))
    out.append("};")
    out.append("")
    out.append("// Index (lead - 0x81) * 191 + (trail - 0x40).")
    out.append("constexpr unsigned short kJmGbkPinyin[126 * 191] = {")
    out.append(wrap(table, 16, lambda v: str(v)))
    out.append("};")
    out.append("")
    out.append("// Row 0xA2, trail 0xA1..0xFE: digits of the numbered symbol, empty where none.")
    out.append("constexpr const char* kJmRowA2[94] = {")
    out.append(wrap(row_a2, 12, lambda v: '"%s"' % v))
    out.append("};")
    out.append("")
    out.append("// Row 0xA6: Greek letters in alphabet order (trail 0xA1.. capitals, 0xC1.. small).")
    out.append("constexpr const char* kJmGreek[24] = {")
    out.append(wrap(GREEK, 12, lambda v: '"%s"' % v))
    out.append("};")
    out.append("")
    out.append("// Unicode (BMP, 0x80 and above) -> GBK code: kJmUniToGbk[kJmUniPage[cp >> 8]][cp & 0xFF];")
    out.append("// page 0 is empty, 0 means not in GBK.")
    out.append("constexpr unsigned char kJmUniPage[256] = {")
    out.append(wrap(page_index, 16, lambda v: str(v)))
    out.append("};")
    out.append("constexpr unsigned short kJmUniToGbk[%d][256] = {" % (len(pages) + 1))
    out.append("    {},")
    for p in pages:
        vals = [uni.get((p << 8) | lo, 0) for lo in range(256)]
        out.append("    {  // U+%02X00" % p)
        out.append("    " + wrap(vals, 12, lambda v: "0x%04X" % v if v else "0").replace("\n", "\n    "))
        out.append("    },")
    out.append("};")
    out.append("")

    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    print("%s: %d GBK characters, %d with a reading (%d Unihan, %d by usage, %d fixed by hand, "
          "%d compatibility forms), %d syllables, %d Unicode pages" % (
              os.path.relpath(args.out), stats["gbk"], with_reading, stats["unihan"], stats["usage"],
              stats["everyday"], stats["compat"], len(syllables) - 1, len(pages)))
    # For review: level-1 characters read otherwise than GB2312 files them
    # (polyphonic characters whose everyday reading is another one).
    other = []
    for ch, place in sorted(filed.items(), key=lambda kv: kv[0].encode("gb2312")):
        code = ch.encode("gbk")
        reading = per_code.get((code[0], code[1]))
        if reading != place:
            other.append("%s %s(%s)" % (ch, reading, place))
    print("read otherwise than GB2312 files them (%d): %s" % (len(other), " ".join(other)))


if __name__ == "__main__":
    main()
