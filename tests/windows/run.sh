#!/usr/bin/env bash
# Runs the Windows builds under Wine, as Windows clients would use them, in one fresh
# 64-bit Wine prefix, for each architecture given (the 64-bit module and the 32-bit one
# side by side, the 32-bit one with the 32-bit programs of syswow64): checks that
# Corvane.dll exports exactly its four entry points, registers it with the matching
# regsvr32, runs typelib_check.exe, the VBScript and the JScript client (the matching
# cscript), checks every value they print and every byte array they wrote against the
# expectations of the Linux tests (lhasa's listing of the same corpus archives and the
# original files), runs corvane.exe l/t/p/x against the Linux tool (CORVANE_LINUX_TOOL,
# by default build/bin/corvane) on the same archives, and unregisters the modules with
# regsvr32 /u. Wine that cannot start fails the run.
#   tests/windows/run.sh [BIN...]   each a build's bin folder (by default
#                                   build-windows/bin and build-windows32/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || set -- "$root/build-windows/bin" "$root/build-windows32/bin"
# The architecture of each folder's module, from its file format.
declare -A bins
arches=()
for folder in "$@"; do
  folder=$(cd "$folder" && pwd)
  case "$(x86_64-w64-mingw32-objdump -f "$folder/Corvane.dll")" in
    *pei-x86-64*) a=x86_64 ;;
    *pei-i386*) a=i686 ;;
    *) echo "FAIL: $folder/Corvane.dll is no Windows module" >&2; exit 1 ;;
  esac
  bins[$a]=$folder
  arches+=("$a")
done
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

# 2. Wine starts (a new prefix), or the run fails here.
started=$(run cmd /c echo wine-started || true)
case "$started" in
  *wine-started*) echo "wine: $("$wine" --version)" ;;
  *) echo "FAIL: Wine did not start: $started" >&2; exit 1 ;;
esac

# 5. The scripts, on every archive of jlha-1 (each method at header levels 0, 1 and 2).
archives=()
for path in "$corpus"/jlha-1/*.lzh; do archives+=("jlha-1\\$(basename "$path")"); done
# What the Linux tests expect: lhasa's listing (name, method, size, date) of each archive.
months=(Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
: >"$work/expected"
for ((a = 0; a < ${#archives[@]}; a++)); do
  name=${archives[a]}
  lhasa v "$corpus/${name//\\//}" | awk -v name="$name" -v months="${months[*]}" '
    BEGIN { split(months, m, " "); for (i = 1; i <= 12; i++) month[m[i]] = sprintf("%02d", i) }
    /^---/ { rule++; next }
    rule == 1 {
      for (i = 1; i <= NF; i++) if ($i ~ /%$/) break
      file = $(i + 6); for (j = i + 7; j <= NF; j++) file = file " " $j
      printf "ENTRY|%s|%d|%s|%s|%s|%s-%s-%02d\n", name, ++n, file, $(i + 1), $(i - 1), $(i + 5), month[$(i + 3)], $(i + 4)
    }' >>"$work/expected"
done
[ -s "$work/expected" ] || fail "no expectations from lhasa"
# Each entry's CRC as lhasa lists it, and its header level (the archive's name says it).
: >"$work/facts"
for ((a = 0; a < ${#archives[@]}; a++)); do
  name=${archives[a]}
  level=$(sed 's/.*_h\([0-9]\)\.lzh$/\1/' <<<"$name")
  lhasa v "$corpus/${name//\\//}" | awk -v name="$name" -v level="$level" '
    /^---/ { rule++; next }
    rule == 1 {
      for (i = 1; i <= NF; i++) if ($i ~ /%$/) break
      printf "FACTS|%s|%d|%s|%s|False|False\n", name, ++n, $(i + 2), level
    }' >>"$work/facts"
done
# The CRC of text_small.txt, which the scripts pack again.
small_crc=$((16#$(lhasa v "$corpus/jlha-1/lh5_h2.lzh" |
  awk '$NF == "text_small.txt" { for (i = 1; i <= NF; i++) if ($i ~ /%$/) print $(i + 2) }')))

check_script() {  # prefix output-file
  local prefix=$1 output=$2
  [ "$(tail -n 1 "$output")" = "DONE" ] || fail "$prefix: the script stopped early: $(tail -n 3 "$output")"
  grep '^FAIL' "$output" && fail "$prefix: the script reported failures"
  if ! diff <(grep '^ENTRY|' "$output") "$work/expected" >"$work/$prefix.diff"; then
    fail "$prefix: entries differ from lhasa's listing:"; cat "$work/$prefix.diff" >&2
  fi
  local entries=0 line
  while IFS='|' read -r _ archive index file _; do
    local a
    for ((a = 0; a < ${#archives[@]}; a++)); do [ "${archives[a]}" = "$archive" ] && break; done
    cmp -s "$wout/${prefix}_$((a + 1))_$index.bin" "$corpus/jlha-1/files/$file" ||
      fail "$prefix: $archive entry $index ($file) did not unpack to the original bytes"
    entries=$((entries + 1))
  done < <(grep '^ENTRY|' "$output")
  echo "$arch $prefix: $entries entries of ${#archives[@]} archives listed and unpacked as expected"
}

# Each architecture's programs: its bin folder, the system folder of its script hosts and
# registry tools (syswow64 holds the 32-bit ones in a 64-bit prefix), its registry view.
use_arch() {  # x86_64 | i686
  arch=$1 bin=${bins[$1]} wbin=$work/$1/bin wout=$work/$1/out
  if [ "$arch" = i686 ]; then
    sysdir='C:\windows\syswow64' bits=32 objdump=i686-w64-mingw32-objdump
  else
    sysdir='C:\windows\system32' bits=64 objdump=x86_64-w64-mingw32-objdump
  fi
  dll=$(winpath "$wbin/Corvane.dll")
}
host() { run "$sysdir\\$1.exe" "${@:2}"; }
# The whole output is read before it is searched (grep -q would end the pipe early).
query() {
  local out
  out=$(host reg query "$@" || true)
  printf '%s\n' "$out"
}
archive_class='{BFB2BD82-46C8-4449-97A4-2834028EE996}'

register() {
  # 1. The export table: the four entry points and nothing else.
  exports=$("$objdump" -p "$bin/Corvane.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && /^[ \t]*\[/ {print $NF}' | sort | tr '\n' ' ')
  expected_exports="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
  [ "$exports" = "$expected_exports" ] || fail "Corvane.dll exports '$exports', expected '$expected_exports'"
  ordinals=$("$objdump" -p "$bin/Corvane.dll" | sed -n '/Export Address Table -- Ordinal Base/,/^$/p' |
    grep -o '+base\[ *[0-9]*\]' | tr -dc '0-9\n' | tr '\n' ' ')
  [ "$ordinals" = "1 2 3 4 " ] || fail "$arch: Corvane.dll's export ordinals are '$ordinals', expected 1 to 4"
  echo "$arch exports: $exports(ordinals $ordinals)"

  mkdir -p "$wbin" "$wout"
  cp "$bin/Corvane.dll" "$bin/file_bytes.dll" "$bin/typelib_check.exe" "$wbin/"
  cp "$root/tests/windows/archive_test.vbs" "$root/tests/windows/archive_test.js" \
    "$root/tests/windows/sjis_test.vbs" "$root/tests/windows/sjis_test.js" \
    "$root/tests/windows/stream_test.vbs" "$wbin/"

  # The version resource: the project's version, as Windows reads it.
  local version
  version=$(sed -n 's/^project(Corvane VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
  while [ "$(tr -cd . <<<"$version" | wc -c)" -lt 3 ]; do version=$version.0; done
  printf 'WScript.Echo CreateObject("Scripting.FileSystemObject").GetFileVersion(WScript.Arguments(0))\n' \
    >"$wbin/version.vbs"
  [ "$(host cscript //nologo "$(winpath "$wbin/version.vbs")" "$dll")" = "$version" ] ||
    fail "$arch: Corvane.dll's version resource does not say $version"

  # 3. Registration.
  host regsvr32 /s "$dll" >/dev/null || fail "regsvr32 Corvane.dll failed"
  grep -q "$archive_class" <<<"$(query 'HKCR\Corvane.LHAArchive\CLSID')" ||
    fail "Corvane.LHAArchive is not registered"
  grep -qiF "$dll" <<<"$(query "HKCR\\CLSID\\$archive_class\\InprocServer32")" ||
    fail "InprocServer32 is not the module's path"
  grep -qiF "$dll" <<<"$(query 'HKCR\TypeLib\{FD530916-098A-4B12-9A4B-F66DB7A60083}\1.1\409\win'$bits)" ||
    fail "the type library is not registered"
  # The helper that reads and writes files for the scripts, in the same registry view.
  local helper='{6D1C7A52-3E0B-4C8F-9A51-2B7E1D4C9F10}'
  host reg add 'HKCR\CorvaneTest.FileBytes\CLSID' /ve /d "$helper" /f >/dev/null
  host reg add "HKCR\\CLSID\\$helper\\InprocServer32" /ve /d "$(winpath "$wbin/file_bytes.dll")" /f >/dev/null
  host reg add "HKCR\\CLSID\\$helper\\InprocServer32" /v ThreadingModel /d Both /f >/dev/null

}

scripts_and_tool() {
  # 4. The type library and the two dispatch paths.
  check=$(run "$(winpath "$wbin/typelib_check.exe")" "$dll" || true)
  echo "$check" | grep -v '^ok ' || true
  echo "$check" | grep -q '^PASS: 0 failure' || fail "typelib_check reported failures"


  out=$(winpath "$wout")
  host cscript //nologo "$(winpath "$wbin/archive_test.vbs")" "$(winpath "$corpus")" "$out" \
    "${archives[@]}" >"$work/$arch/vbs.out" || true
  check_script vbs "$work/$arch/vbs.out"
  grep -qxF 'MISS|80004005|File not found in archive|Corvane.LHAArchive.1' "$work/$arch/vbs.out" ||
    fail "vbs: FindFile of a missing name: $(grep '^MISS' "$work/$arch/vbs.out")"
  pack=$(grep '^PACK|' "$work/$arch/vbs.out" || true)
  case "$pack" in
    "PACK|0|"*)
      IFS='|' read -r _ _ before after added <<<"$pack"
      [ "$after" = $((before + 1)) ] && [ "$added" = "added.txt" ] || fail "vbs: after Pack and reload: $pack"
      cmp -s "$wout/vbs_added.bin" "$corpus/jlha-1/files/text_small.txt" ||
        fail "vbs: the packed entry did not unpack to its bytes after SaveToMemory and reload"
      lhasa t "$wout/vbs_saved.lzh" >/dev/null || fail "vbs: lhasa rejects the saved archive"
      echo "$arch vbs: Pack, SaveToMemory and reload as expected; lhasa accepts the saved archive" ;;
    *) fail "vbs: Pack: $pack" ;;
  esac
  diff <(grep '^FACTS|' "$work/$arch/vbs.out") "$work/facts" >"$work/facts.diff" ||
    { fail "vbs: CRC and header levels differ from lhasa's:"; head "$work/facts.diff" >&2; }
  # Type library 1.1: what PackWith, AddFolder, AddLink and the puts made, every property.
  local v2
  v2="V2|tree/sub/text.txt|-lh7-|2001-02-03 04:05:06|981173106|32|33188|1000|0||users|False||2|85|$small_crc|False
V2|tree/empty/|-lhd-|2001-02-03 04:06:06|981173166|32|16877|||||True||2|85|0|False
V2|tree/link|-lhd-|2001-02-03 04:07:06|981173226|32|41471|||||False|sub/text.txt|2|85|0|False
V2CRC|True"
  [ "$(grep '^V2' "$work/$arch/vbs.out")" = "$v2" ] ||
    fail "vbs: the members of type library 1.1: $(diff <(grep '^V2' "$work/$arch/vbs.out") <(echo "$v2"))"
  lhasa t "$wout/vbs_v2.lzh" >/dev/null || fail "vbs: lhasa rejects the archive of PackWith, AddFolder and AddLink"
  echo "$arch vbs: header facts of every entry as lhasa lists them; PackWith, AddFolder, AddLink and property puts as expected"

  # The stream members with the system's file streams: every member unpacked into a
  # file, each archive saved into a stream as into memory, a file packed from a stream.
  host cscript //nologo "$(winpath "$wbin/stream_test.vbs")" "$(winpath "$corpus")" "$out" \
    "${archives[@]}" >"$work/$arch/stream.out" || true
  local streamed=0
  [ "$(tail -n 1 "$work/$arch/stream.out")" = "DONE" ] || fail "stream: the script stopped early: $(tail -n 3 "$work/$arch/stream.out")"
  grep '^FAIL' "$work/$arch/stream.out" && fail "stream: the script reported failures"
  while IFS='|' read -r _ archive index file; do
    for ((a = 0; a < ${#archives[@]}; a++)); do [ "${archives[a]}" = "$archive" ] && break; done
    cmp -s "$wout/stream_$((a + 1))_$index.bin" "$corpus/jlha-1/files/$file" ||
      fail "stream: $archive entry $index ($file) did not unpack into its stream as the original"
    streamed=$((streamed + 1))
  done < <(grep '^STREAM|' "$work/$arch/stream.out")
  [ "$streamed" -gt 0 ] || fail "stream: nothing was unpacked into a stream"
  for ((a = 1; a <= ${#archives[@]}; a++)); do
    cmp -s "$wout/stream_saved_$a.lzh" "$wout/memory_saved_$a.lzh" ||
      fail "stream: ${archives[a - 1]} saved into a stream differs from SaveToMemory"
  done
  grep -q '^PACKFROM|-lh5-|' "$work/$arch/stream.out" || fail "stream: PackFrom: $(grep '^PACKFROM' "$work/$arch/stream.out")"
  cmp -s "$wout/stream_packed.bin" "$corpus/jlha-1/files/text_small.txt" ||
    fail "stream: the member packed from a stream did not unpack to its file"
  lhasa t "$wout/stream_packfrom.lzh" >/dev/null || fail "stream: lhasa rejects the archive saved into a stream"
  grep -qxF 'NOSTREAM|80020005|LoadFromStream needs a seekable stream (IStream)' "$work/$arch/stream.out" ||
    fail "stream: LoadFromStream of a string: $(grep '^NOSTREAM' "$work/$arch/stream.out")"
  echo "$arch stream: $streamed members unpacked into file streams, ${#archives[@]} archives saved into streams as into memory, PackFrom"

  host cscript //nologo "$(winpath "$wbin/archive_test.js")" "$(winpath "$corpus")" "$out" \
    "${archives[@]}" >"$work/$arch/js.out" || true
  check_script js "$work/$arch/js.out"
  grep -qxF 'MISS|80004005|File not found in archive' "$work/$arch/js.out" ||
    fail "js: FindFile of a missing name: $(grep '^MISS' "$work/$arch/js.out")"
  grep -qxF 'LHAFILE|object' "$work/$arch/js.out" || fail "js: new ActiveXObject(\"Corvane.LHAFile\")"
  v2="RANGE|80070057|A Unix mode is 16 bits, 0 to 65535
V2|tree/empty/|-lhd-|2001-02-03 04:06:06|981173166|32|16877|0|5|root||true||2|85|0|false
V2|tree/link|-lhd-|2001-02-03 04:07:06|981173226|0|41471|||||false|sub/text.txt|2|85|0|false"
  [ "$(grep -E '^(V2|RANGE)\|' "$work/$arch/js.out")" = "$v2" ] ||
    fail "js: the members of type library 1.1: $(diff <(grep -E '^(V2|RANGE)\|' "$work/$arch/js.out") <(echo "$v2"))"

  # A Japanese locale (code page 932): a name packed from a script is stored in Shift-JIS
  # and reads back the same; in the default locale (1252) the same bytes read otherwise.
  japanese() { env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 timeout 300 "$wine" "$@" 2>&1 | tr -d '\r'; }
  japanese "$sysdir\\cscript.exe" //nologo "$(winpath "$wbin/sjis_test.vbs")" \
    "$(winpath "$corpus/jlha-1/files/one.bin")" "$out" >"$work/$arch/sjis.out" || true
  [ "$(tail -n 1 "$work/$arch/sjis.out")" = "DONE" ] || fail "sjis: the script stopped early: $(cat "$work/$arch/sjis.out")"
  LC_ALL=C grep -qaF "$(printf '\x93\xfa\x96\x7b\x8c\xea.txt')" "$wout/sjis_saved.lzh" ||
    fail "sjis: the saved archive does not hold the name in Shift-JIS"
  lhasa t "$wout/sjis_saved.lzh" >/dev/null || fail "sjis: lhasa rejects the saved archive"
  saved=$(winpath "$wout/sjis_saved.lzh")
  japanese "$sysdir\\cscript.exe" //nologo "$(winpath "$wbin/sjis_test.js")" "$saved" >"$work/$arch/sjis.out" || true
  grep -qxF 'SJIS|same|65e5,672c,8a9e,2e,74,78,74' "$work/$arch/sjis.out" && grep -qxF 'SJIS|found' "$work/$arch/sjis.out" ||
    fail "sjis: in code page 932 the name did not read back: $(cat "$work/$arch/sjis.out")"
  host cscript //nologo "$(winpath "$wbin/sjis_test.js")" "$saved" >"$work/$arch/sjis.out" || true
  grep -q '^SJIS|differs|201c,fa,2013,7b,152,ea,2e' "$work/$arch/sjis.out" ||
    fail "sjis: in code page 1252 the name did not read as Windows-1252: $(cat "$work/$arch/sjis.out")"
  echo "$arch sjis: a name in code page 932 is stored in Shift-JIS and reads back; in 1252 it reads as 1252"

  # 6. corvane.exe against the Linux tool on every corpus archive: the same listing (dates
  # included, so both read invalid date fields alike) and test output, the same bytes out of p,
  # the same tree (files with their contents and times) out of x; x refuses to replace without
  # -f and replaces with it; dotdot.lzh stays inside DIR. Both run in a zone away from UTC, so
  # that a date read as local time shows as one (Wine takes its zone from the environment when
  # its server starts). (Wine shows a Unix symbolic link as the folder it points to, not as a
  # reparse point, so the refusal of links below DIR is shown by the Linux tests only.) Wine
  # makes no symbolic links (its CreateSymbolicLinkW reports success and makes nothing):
  # corvane.exe skips each link member with a message, which is no failure, so the trees are
  # compared without the links the Linux tool makes; where a later member goes through (or
  # in place of) such a link, which the Linux tool refuses, corvane.exe writes it inside DIR.
  "$wineserver" -k >/dev/null 2>&1 || true
  export TZ=Asia/Tokyo
  cp "$bin/corvane.exe" "$wbin/"
  linux_tool=${CORVANE_LINUX_TOOL:-$root/build/bin/corvane}
  [ -x "$linux_tool" ] || { echo "FAIL: no Linux tool at $linux_tool to compare with" >&2; exit 1; }
  exe() { timeout 120 "$wine" "$wbin/corvane.exe" "$@" 2>"$work/$arch/exe.err"; }
  # A second run of a comparison that failed: on a busy machine Wine now and then fails to
  # start a process or loses its output. The retry is reported, so a tool that really
  # differs still fails (its second run differs too) and a flaky start stays visible.
  exe_again() {
    echo "note: corvane.exe $1 ${2##*\\} differed from the Linux tool once under Wine; run again" >&2
    exe "$@"
  }
  tree() { (cd "$1" && find . -mindepth 1 -type l -o -type d -printf '%P/\n' -o -printf '%P %y %s %TY-%Tm-%Td %TT\n' | sort); }
  # A member whose date fields form no date (listed as 1899-12-30) keeps the time of writing.
  untimed() { (cd "$1" && find . -mindepth 1 -type l -o -type d -printf '%P/\n' -o -printf '%P %y %s\n' | sort); }
  tool_archives=$(cd "$corpus" && find . -type f ! -path './jlha-1/files/*' ! -name README.md -printf '%P\n' | sort)
  # Names Windows cannot hold as file names: x refuses them there (tested below).
  windows_names="regression/badterm.lzh"
  through_links="regression/symlink1.lzh regression/symlink2.lzh regression/symlink3.lzh"
  checked=0
  for name in $tool_archives; do
    archive=$corpus/$name
    wpath=$(winpath "$archive")
    for command in l t; do
      "$linux_tool" "$command" "$archive" >"$work/$arch/linux.out" 2>/dev/null && linux_rc=0 || linux_rc=$?
      exe "$command" "$wpath" >"$work/$arch/exe.out" && exe_rc=0 || exe_rc=$?
      if [ "$exe_rc" != "$linux_rc" ] || ! cmp -s "$work/$arch/linux.out" "$work/$arch/exe.out"; then
        exe_again "$command" "$wpath" >"$work/$arch/exe.out" && exe_rc=0 || exe_rc=$?
      fi
      [ "$exe_rc" = "$linux_rc" ] || fail "corvane.exe $command $name: exit $exe_rc, Linux $linux_rc"
      cmp -s "$work/$arch/linux.out" "$work/$arch/exe.out" ||
        fail "corvane.exe $command $name prints otherwise: $(diff "$work/$arch/linux.out" "$work/$arch/exe.out" | head -5)"
    done
    "$linux_tool" p "$archive" >"$work/$arch/linux.out" 2>/dev/null || true
    exe p "$wpath" >"$work/$arch/exe.out" || true
    cmp -s "$work/$arch/linux.out" "$work/$arch/exe.out" || { exe_again p "$wpath" >"$work/$arch/exe.out" || true; }
    cmp -s "$work/$arch/linux.out" "$work/$arch/exe.out" || fail "corvane.exe p $name: other bytes than the Linux tool's"
    case " $windows_names " in *" $name "*) checked=$((checked + 1)); continue ;; esac
    out=$work/$arch/x/$name
    mkdir -p "$work/$arch/linux-x/$name/deep/out" "$out/deep/out"
    (cd "$work/$arch/linux-x/$name/deep/out" && "$linux_tool" x "$archive" >/dev/null 2>&1) && linux_rc=0 || linux_rc=$?
    exe x -C "$(winpath "$out/deep/out")" "$wpath" >/dev/null && exe_rc=0 || exe_rc=$?
    if "$linux_tool" l --tsv "$archive" 2>/dev/null | grep -q '|'; then
      grep -q "a symbolic link to '.*'; skipped: " "$work/$arch/exe.err" ||
        fail "corvane.exe x $name: no link skipped: $(cat "$work/$arch/exe.err")"
    fi
    case " $through_links " in
      *" $name "*)
        [ "$exe_rc" = 0 ] || fail "corvane.exe x $name: exit $exe_rc: $(cat "$work/$arch/exe.err")"
        [ "$(cd "$out" && find . -mindepth 1 | grep -v '^\./deep' | head -1)" = "" ] ||
          fail "corvane.exe x $name wrote outside DIR"
        checked=$((checked + 1))
        continue ;;
    esac
    [ "$exe_rc" = "$linux_rc" ] || fail "corvane.exe x $name: exit $exe_rc, Linux $linux_rc: $(cat "$work/$arch/exe.err")"
    shape=tree
    "$linux_tool" l --tsv "$archive" 2>/dev/null | grep -q $'\t1899-12-30 00:00:00\t' && shape=untimed
    [ "$($shape "$out")" = "$($shape "$work/$arch/linux-x/$name")" ] ||
      fail "corvane.exe x $name: another tree than the Linux tool's: $(diff <($shape "$work/$arch/linux-x/$name") <($shape "$out") | head -6)"
    checked=$((checked + 1))
  done
  [ "$checked" -gt 100 ] || fail "only $checked corpus archives compared"
  # Nothing of dotdot.lzh beside or above DIR, and its members where the Linux tool put them.
  [ "$(cd "$work/$arch/x/regression/dotdot.lzh" && find . | sort | tr '\n' ' ')" = \
    ". ./deep ./deep/out ./deep/out/evil1.txt ./deep/out/foo ./deep/out/foo/evil2.txt " ] ||
    fail "corvane.exe x dotdot.lzh wrote outside DIR: $(cd "$work/$arch/x/regression/dotdot.lzh" && find .)"
  # Without -f, files that exist are kept (exit 1, nothing changed); with -f they are replaced.
  again=$work/$arch/x/jlha-1/lh5_h2.lzh/deep/out
  printf 'mine' >"$again/one.bin"
  if exe x -C "$(winpath "$again")" "$(winpath "$corpus/jlha-1/lh5_h2.lzh")" >/dev/null; then
    fail "corvane.exe x replaced files without -f"
  fi
  grep -q "already exists (-f replaces it)" "$work/$arch/exe.err" || fail "corvane.exe x without -f: $(cat "$work/$arch/exe.err")"
  [ "$(cat "$again/one.bin")" = mine ] || fail "corvane.exe x without -f changed a file"
  exe x -f -C "$(winpath "$again")" "$(winpath "$corpus/jlha-1/lh5_h2.lzh")" >/dev/null ||
    fail "corvane.exe x -f failed: $(cat "$work/$arch/exe.err")"
  cmp -s "$again/one.bin" "$corpus/jlha-1/files/one.bin" || fail "corvane.exe x -f did not replace one.bin"
  [ -z "$(find "$again" -name '.corvane-*')" ] || fail "corvane.exe x left temporary files"
  # A member chosen by name on the command line.
  exe p "$(winpath "$corpus/jlha-1/lh5_h2.lzh")" SUB/dir/Nested.txt >"$work/$arch/exe.out" &&
    cmp -s "$work/$arch/exe.out" "$corpus/jlha-1/files/sub/dir/nested.txt" ||
    fail "corvane.exe p ARCHIVE NAME: not the member's bytes: $(cat "$work/$arch/exe.err")"
  # A member name that Windows cannot hold as one file name (here control characters; also
  # '\', ':' and wildcards) is refused, never reinterpreted as a path or a stream.
  bad=$work/$arch/x/badterm
  mkdir -p "$bad"
  if exe x -C "$(winpath "$bad")" "$(winpath "$corpus/regression/badterm.lzh")" >/dev/null; then
    fail "corvane.exe x badterm.lzh succeeded"
  fi
  grep -q "not a valid file name on Windows" "$work/$arch/exe.err" || fail "corvane.exe x badterm.lzh: $(cat "$work/$arch/exe.err")"
  [ -z "$(find "$bad" -type f)" ] || fail "corvane.exe x badterm.lzh wrote $(find "$bad" -type f)"
  # A 50-byte member that declares 2^31 - 16 bytes fails its CRC at once, before its output
  # is allocated (Unpack bounds the output by what the packed bytes can make), as on Linux.
  claim=$work/$arch/claim.lzh
  { printf '\x17\x27\x2d\x6c\x68\x35\x2d\x32\x00\x00\x00\xf0\xff\xff\x7f\x00\x00\x21\x3c\x20\x00\x01\x61\x34\x12'
    head -c 50 /dev/zero | tr '\0' 'Z'; printf '\x00'; } >"$claim"
  started_at=$(date +%s%N)
  exe t "$(winpath "$claim")" >"$work/$arch/exe.out" && claim_rc=0 || claim_rc=$?
  claim_ms=$((($(date +%s%N) - started_at) / 1000000))
  [ "$claim_rc" = 1 ] && grep -qxF $'a\tCRC error on compressed data' "$work/$arch/exe.out" ||
    fail "corvane.exe t of a member declaring 2 GiB: exit $claim_rc, $(cat "$work/$arch/exe.out")"
  echo "$arch corvane.exe t of a 50-byte member declaring 2 GiB: CRC error in $claim_ms ms (Wine's start included)"
  # c and a write the archive through a temporary file renamed over it: lhasa reads it, and
  # the Linux tool unpacks the original bytes.
  mkdir -p "$work/$arch/pack"
  cp "$corpus/jlha-1/files/text_small.txt" "$corpus/jlha-1/files/random.bin" "$work/$arch/pack/"
  packed=$work/$arch/pack/new.lzh
  (cd "$work/$arch/pack" && exe c new.lzh text_small.txt >/dev/null && exe a new.lzh random.bin >/dev/null) ||
    fail "corvane.exe c/a failed: $(cat "$work/$arch/exe.err")"
  lhasa t "$packed" >/dev/null 2>&1 || fail "lhasa does not accept the archive corvane.exe wrote"
  "$linux_tool" p "$packed" text_small.txt | cmp -s - "$work/$arch/pack/text_small.txt" &&
    "$linux_tool" p "$packed" random.bin | cmp -s - "$work/$arch/pack/random.bin" ||
    fail "the archive corvane.exe wrote does not unpack to its files"
  [ "$(cd "$work/$arch/pack" && ls | tr '\n' ' ')" = "new.lzh random.bin text_small.txt " ] ||
    fail "corvane.exe c/a left other files: $(ls "$work/$arch/pack")"
  echo "$arch corvane.exe: l, t, p and x of $checked archives as the Linux tool (in $TZ); no write outside DIR; -f; invalid names refused; c and a"
}

unregister() {
  # 7. Unregistration removed the classes, the ProgIDs and the type library, in this view.
  registered() {
    local out
    out=$(query "$1")
    grep -qi '^HKEY_CLASSES_ROOT' <<<"$out"
  }
  for key in 'HKCR\Corvane.LHAArchive' 'HKCR\Corvane.LHAFile' "HKCR\\CLSID\\$archive_class" \
    'HKCR\TypeLib\{FD530916-098A-4B12-9A4B-F66DB7A60083}' \
    'HKCR\Interface\{49E48293-0C15-4377-8790-9A277196397D}' \
    'HKCR\Interface\{65D6F5BA-F54D-48C3-9F1C-D76AD2A04CDB}' \
    'HKCR\Interface\{5C49014C-1D76-4992-B58A-52AC4354C5A5}'; do
    if registered "$key"; then fail "$key is still registered after regsvr32 /u"; fi
  done
  registered 'HKCR\CLSID' || fail "regsvr32 /u removed HKCR\CLSID itself"
  registered 'HKCR\CorvaneTest.FileBytes' || fail "regsvr32 /u removed another component's key"
}

# Both modules registered side by side, each in its own registry view, before either is
# used; each script host then finds its own.
for a in "${arches[@]}"; do use_arch "$a"; register; done
for a in "${arches[@]}"; do
  use_arch "$a"
  grep -qiF "$dll" <<<"$(query "HKCR\\CLSID\\$archive_class\\InprocServer32")" ||
    fail "$arch: with both registered, InprocServer32 is not this module's path"
done
for a in "${arches[@]}"; do use_arch "$a"; scripts_and_tool; done
# Unregistering one removes the shared names (the ProgIDs, the type library's key), so
# the keys are checked once both are unregistered.
for a in "${arches[@]}"; do use_arch "$a"; host regsvr32 /u /s "$dll" >/dev/null || fail "$arch: regsvr32 /u failed"; done
for a in "${arches[@]}"; do use_arch "$a"; unregister; done

if [ "$failures" -ne 0 ]; then
  echo "Windows tests: $failures failure(s)" >&2
  exit 1
fi
echo "Windows tests: all passed"
