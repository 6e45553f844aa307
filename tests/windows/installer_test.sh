#!/usr/bin/env bash
# Tests the installer under Wine, in a fresh 64-bit prefix: a silent install (/S) puts
# both modules and the 64-bit tool in Program Files and registers them; the 64-bit and the
# 32-bit script host each create Corvane.LHAArchive by ProgID and read an archive; the
# tool runs; a silent uninstall then leaves CreateObject failing cleanly (error 429), and
# no file, folder or registry key of the component behind.
#   tests/windows/installer_test.sh INSTALLER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
corpus=$root/tests/corpus
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
wine=$(command -v wine64 || true)
[ -n "$wine" ] || { [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64; } || true
[ -n "$wine" ] || wine=$(command -v wine || true)
[ -n "$wine" ] || { echo "FAIL: Wine is not installed (apt-get install wine64)" >&2; exit 1; }
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
run() { timeout 300 "$wine" "$@" 2>&1 | tr -d '\r'; }
started=$(run cmd /c echo wine-started || true)
case "$started" in
  *wine-started*) ;;
  *) echo "FAIL: Wine did not start: $started" >&2; exit 1 ;;
esac
drive=$WINEPREFIX/drive_c
# The helper that reads files for the script, in both registry views.
helper='{6D1C7A52-3E0B-4C8F-9A51-2B7E1D4C9F10}'
for arch in x86_64:system32 i686:syswow64; do
  mkdir -p "$work/${arch%%:*}"
  cp "$root/build-windows$([ "${arch%%:*}" = i686 ] && echo 32)/bin/file_bytes.dll" "$work/${arch%%:*}/"
  reg="C:\\windows\\${arch#*:}\\reg.exe"
  run "$reg" add 'HKCR\CorvaneTest.FileBytes\CLSID' /ve /d "$helper" /f >/dev/null
  run "$reg" add "HKCR\\CLSID\\$helper\\InprocServer32" /ve /d "$(winpath "$work/${arch%%:*}/file_bytes.dll")" /f >/dev/null
done
cp "$root/tests/windows/installer_client.vbs" "$work/"
client=$(winpath "$work/installer_client.vbs")
archive=$(winpath "$corpus/jlha-1/lh5_h2.lzh")
# What lhasa lists for the archive: each member's name and size.
expected=$(lhasa v "$corpus/jlha-1/lh5_h2.lzh" | awk '
  /^---/ { rule++; next }
  rule == 1 { for (i = 1; i <= NF; i++) if ($i ~ /%$/) break
    file = $(i + 6); for (j = i + 7; j <= NF; j++) file = file " " $j
    printf "ENTRY|%s|%s\n", file, $(i - 1) }')
[ -n "$expected" ] || fail "no listing from lhasa"

# Install, silently; the installer's own exit code says whether it worked.
run "$(winpath "$installer")" /S >/dev/null && rc=0 || rc=$?
"$wineserver" -w
[ "$rc" = 0 ] || fail "the installer exited with $rc"
for file in "Program Files/Corvane/Corvane.dll" "Program Files/Corvane/corvane.exe" \
  "Program Files/Corvane/README.txt" "Program Files/Corvane/uninstall.exe" \
  "Program Files (x86)/Corvane/Corvane.dll" "Program Files (x86)/Corvane/README.txt"; do
  [ -f "$drive/$file" ] || fail "the installer did not install $file"
done
cmp -s "$drive/Program Files/Corvane/Corvane.dll" "$root/build-windows/bin/Corvane.dll" ||
  fail "Program Files holds another Corvane.dll than the 64-bit one"
cmp -s "$drive/Program Files (x86)/Corvane/Corvane.dll" "$root/build-windows32/bin/Corvane.dll" ||
  fail "Program Files (x86) holds another Corvane.dll than the 32-bit one"

for sysdir in system32 syswow64; do
  out=$(run "C:\\windows\\$sysdir\\cscript.exe" //nologo "$client" "$archive" || true)
  [ "$(grep -c '^ENTRY|' <<<"$out")" -gt 0 ] && [ "$(grep '^ENTRY|' <<<"$out")" = "$expected" ] ||
    fail "$sysdir cscript: after the install, not lhasa's listing: $out"
  # The third member, text_small.txt, packed again from a copy and then from the variables.
  size=$(stat -c %s "$corpus/jlha-1/files/text_small.txt")
  count=$(($(grep -c '^ENTRY|' <<<"$expected") + 2))
  grep -qx "KEPT|False|False|$size" <<<"$out" ||
    fail "$sysdir cscript: Pack emptied variables passed in parentheses: $(grep '^KEPT' <<<"$out")"
  grep -qx "CONSUMED|True|True|$size|$count" <<<"$out" ||
    fail "$sysdir cscript: Pack did not consume the variables passed: $(grep '^CONSUMED' <<<"$out")"
  [ "$(tail -n 1 <<<"$out")" = DONE ] || fail "$sysdir cscript stopped early: $out"
done
tool=$(run "C:\\Program Files\\Corvane\\corvane.exe" l "$archive" || true)
"${CORVANE_LINUX_TOOL:-$root/build/bin/corvane}" l "$corpus/jlha-1/lh5_h2.lzh" | cmp -s - <(printf '%s\n' "$tool") ||
  fail "the installed corvane.exe lists otherwise than the Linux tool: $tool"
# The registry as Wine stores it (both views) names the component and the identifiers
# of its table (the library, the interfaces, the classes) now, and must not after the
# uninstall.
ids=$(grep -o '"[0-9A-F]\{8\}-[0-9A-F-]\{27\}"' "$root/automation/interfaces.inc" | tr -d '"' | paste -sd'|')
"$wineserver" -w
for id in ${ids//|/ } Uninstall.Corvane; do
  grep -qiE "${id/./.*}" "$WINEPREFIX"/*.reg || fail "after the install the registry does not hold $id"
done
echo "installer: both modules installed and registered, found by ProgID from both script hosts; the tool runs"

# Uninstall, silently (the uninstaller runs from a copy of itself, so wait for Wine).
run "C:\\Program Files\\Corvane\\uninstall.exe" /S >/dev/null || fail "the uninstaller failed"
"$wineserver" -w
for sysdir in system32 syswow64; do
  out=$(run "C:\\windows\\$sysdir\\cscript.exe" //nologo "$client" "$archive" || true)
  [ "$out" = $'CREATE|1AD\nDONE' ] || fail "$sysdir cscript: after uninstalling: $out"
done
left=$(cd "$drive" && find "Program Files" "Program Files (x86)" -iname '*corvane*')
[ -z "$left" ] || fail "the uninstaller left $left"
# Nothing in the registry (both views, as Wine stores them) names the component, its
# folders or any identifier of its table (the library, the interfaces, the classes), and
# its entry under Uninstall is gone; the test helper aside.
"$wineserver" -w
left=$(grep -ihE "corvane|$ids" "$WINEPREFIX"/*.reg | grep -v 'CorvaneTest' || true)
[ -z "$left" ] || fail "the registry still holds: $left"
echo "installer: the silent uninstall removed every file and key; CreateObject fails with 429"

if [ "$failures" -ne 0 ]; then
  echo "Installer tests: $failures failure(s)" >&2
  exit 1
fi
echo "Installer tests: all passed"
