"""Shared fixtures: the corpus of real archives and the black-box peer lhasa."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

CORPUS = pathlib.Path(os.environ.get("CORVANE_CORPUS_DIR",
                                     pathlib.Path(__file__).resolve().parents[1] / "corpus"))


def corpus_archives():
    """Every archive of the corpus that starts with its first header (self-extracting
    programs left out)."""
    found = []
    for path in sorted(CORPUS.rglob("*")):
        if path.suffix.lower() in (".lzh", ".lha", ".lzs", ".pma") and path.is_file():
            found.append(path)
    return found


@pytest.fixture(scope="session")
def lhasa():
    """The lhasa command; missing, the test is skipped, or fails when the suite runs with
    CORVANE_REQUIRE_PEERS (scripts/test.sh sets it)."""
    command = shutil.which("lhasa")
    if command is None:
        if os.environ.get("CORVANE_REQUIRE_PEERS"):
            pytest.fail("lhasa is required (apt-get install lhasa)")
        pytest.skip("lhasa is not installed")
    return command


# One member row of `lhasa v`: packed and original sizes, ratio, method, CRC, date, name.
_ROW = re.compile(r"^\S+\s+(?:\S+\s+)?(\d+)\s+(\d+)\s+\S+\s+(-\w{3}-)\s+([0-9a-f]{4})\s+"
                  r"(?:\w{3}\s+\d+\s+[\d:]+\s)?\s*(.*)$")


def lhasa_listing(lhasa, path):
    """(packed, original, method, crc, name) for every member row lhasa lists."""
    out = subprocess.run([lhasa, "v", str(path)], capture_output=True, check=False).stdout
    rows = []
    for line in out.decode("utf-8", "replace").splitlines():
        match = _ROW.match(line)
        if match:
            packed, original, method, crc, name = match.groups()
            rows.append((int(packed), int(original), method, int(crc, 16), name))
    return rows

