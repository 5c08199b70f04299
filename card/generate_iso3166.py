#!/usr/bin/env python3
"""Writes card/iso3166_1.inc: every ISO 3166-1 country with its alpha-3
code, Chinese short name and English short name, from Debian's iso-codes
package (the list and its zh_CN translations).

  generate_iso3166.py           rewrite card/iso3166_1.inc
  generate_iso3166.py --check   exit 1 when the file differs from what this
                                script would write, 77 when iso-codes is
                                not installed

English: the standard's English short name as iso-codes gives it.
Chinese: the zh_CN translation of the common name where iso-codes has one,
else of the short name; PRC_NAMES replaces the translations that are not
the short names in common use in mainland China (long forms, Taiwan-style
transliterations, misspellings).
"""

import gettext
import json
import os
import sys

ISO_JSON = "/usr/share/iso-codes/json/iso_3166-1.json"
ZH_CN_MO = "/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo"
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "iso3166_1.inc")

PRC_NAMES = {
    "ATF": "法属南部领地",
    "BES": "荷兰加勒比区",
    "BGD": "孟加拉国",
    "BOL": "玻利维亚",
    "BVT": "布韦岛",
    "BWA": "博茨瓦纳",
    "CCK": "科科斯（基林）群岛",
    "FLK": "马尔维纳斯群岛（福克兰）",
    "GTM": "危地马拉",
    "HKG": "中国香港",
    "HMD": "赫德岛和麦克唐纳群岛",
    "IMN": "马恩岛",
    "KGZ": "吉尔吉斯斯坦",
    "KHM": "柬埔寨",
    "LCA": "圣卢西亚",
    "MAC": "中国澳门",
    "MSR": "蒙特塞拉特",
    "PCN": "皮特凯恩群岛",
    "PYF": "法属波利尼西亚",
    "SGS": "南乔治亚岛和南桑威奇群岛",
    "SHN": "圣赫勒拿、阿森松和特里斯坦-达库尼亚",
    "SJM": "斯瓦尔巴和扬马延",
    "SMR": "圣马力诺",
    "TWN": "中国台湾",
    "VAT": "梵蒂冈",
}

HEADER = """\
// ISO 3166-1 countries: {alpha-3 code, Chinese short name, English short name},
// in alpha-3 order. Written by card/generate_iso3166.py from Debian's iso-codes;
// edit the script, not this file.
"""


def cxx_string(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def generate():
    with open(ISO_JSON, encoding="utf-8") as f:
        countries = json.load(f)["3166-1"]
    with open(ZH_CN_MO, "rb") as f:
        zh = gettext.GNUTranslations(f)
    rows = []
    for country in sorted(countries, key=lambda c: c["alpha_3"]):
        code = country["alpha_3"]
        english = country["name"]
        chinese = PRC_NAMES.get(code) or zh.gettext(country.get("common_name", english))
        if chinese == country.get("common_name", english):
            sys.exit(f"{code}: iso-codes has no Chinese name; add one to PRC_NAMES")
        rows.append(f"{{u\"{code}\", {cxx_string(chinese)}, {cxx_string(english)}}},\n")
    return HEADER + "".join(rows)


def main():
    check = sys.argv[1:] == ["--check"]
    if not os.path.exists(ISO_JSON) or not os.path.exists(ZH_CN_MO):
        print("iso-codes is not installed", file=sys.stderr)
        return 77 if check else 1
    text = generate()
    if check:
        with open(OUTPUT, encoding="utf-8") as f:
            if f.read() != text:
                print(f"{OUTPUT} differs from what {sys.argv[0]} writes", file=sys.stderr)
                return 1
        return 0
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
