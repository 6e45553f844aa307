"""Which code page an archive's names are in.

LHA headers do not record it: Western tools wrote names in their ANSI code page (1252),
Japanese ones in Shift-JIS (932), recent Unix tools in UTF-8. ``guess_code_page`` makes the
same guess as the corvane tool, over the stored bytes of every name at once: names of
ASCII alone tell nothing; UTF-8 when every name is well-formed UTF-8; Shift-JIS when every
name decodes as Shift-JIS with at least one double-byte character and some name has a byte
of 0x80 to 0x9F (where 1252 keeps rare punctuation but Shift-JIS puts most lead bytes);
otherwise 1252.
"""

from __future__ import annotations

from typing import Iterable, Union

WESTERN = 1252
SHIFT_JIS = 932
UTF8 = 65001

# The code pages the component converts names in, and the names Python gives them.
_BY_NAME = {
    "cp1252": WESTERN, "windows-1252": WESTERN, "1252": WESTERN, "latin": WESTERN,
    "cp437": 437, "437": 437, "ibm437": 437,
    "cp932": SHIFT_JIS, "932": SHIFT_JIS, "shift_jis": SHIFT_JIS, "shift-jis": SHIFT_JIS,
    "sjis": SHIFT_JIS, "ms932": SHIFT_JIS,
    "utf-8": UTF8, "utf8": UTF8, "65001": UTF8,
}

CodePage = Union[int, str]


def code_page_number(code_page: CodePage) -> int | None:
    """The number of a code page given by number or name; None for "auto"."""
    if isinstance(code_page, int):
        return code_page
    key = code_page.strip().lower().replace("_", "-") if isinstance(code_page, str) else None
    if key == "auto":
        return None
    if key is not None:
        for name, number in _BY_NAME.items():
            if name.replace("_", "-") == key:
                return number
    raise ValueError(f"unknown code page {code_page!r} (auto, 1252, 437, 932 or utf-8)")


def _is_shift_jis(name: bytes) -> tuple[bool, int]:
    """Whether every byte is a character of code page 932 of its own or the first of a
    pair that is one (outside the user-defined area), and how many pairs there are."""
    pairs = 0
    i = 0
    while i < len(name):
        b = name[i]
        if b < 0x80 or b == 0xFF:
            i += 1
            continue
        if 0xA1 <= b <= 0xDF:  # half-width katakana are single bytes
            i += 1
            continue
        if not (0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC) or i + 1 == len(name):
            return False, pairs
        try:
            char = name[i:i + 2].decode("cp932")
        except UnicodeDecodeError:
            return False, pairs
        if len(char) != 1 or 0xE000 <= ord(char) <= 0xF8FF:
            return False, pairs
        pairs += 1
        i += 2
    return True, pairs


def guess_code_page(names: Iterable[bytes]) -> int:
    """The code page of the names (their bytes as stored; 0xFF separates path parts)."""
    any_high = False
    all_utf8 = all_shift_jis = True
    c1 = False
    pairs = 0
    for stored in names:
        text = stored.replace(b"\xff", b"/")
        if not any(b >= 0x80 for b in text):
            continue
        any_high = True
        try:
            text.decode("utf-8")
        except UnicodeDecodeError:
            all_utf8 = False
        ok, found = _is_shift_jis(stored)
        all_shift_jis = all_shift_jis and ok
        pairs += found
        c1 = c1 or any(0x80 <= b <= 0x9F for b in text)
    if not any_high:
        return WESTERN
    if all_utf8:
        return UTF8
    if all_shift_jis and pairs > 0 and c1:
        return SHIFT_JIS
    return WESTERN


# Code page 1252 as the component maps it: every byte is one character, the five bytes
# the code page leaves undefined map to U+0081 and so on.
_UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def bytes_of_1252(text: str) -> bytes:
    """The bytes a name read in code page 1252 came from."""
    out = bytearray()
    for char in text:
        if ord(char) in _UNDEFINED_1252:
            out.append(ord(char))
        else:
            out += char.encode("cp1252", errors="replace")
    return bytes(out)
