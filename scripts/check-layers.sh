#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not reach. The rule, from
# the bottom up (ARCHITECTURE.md explains it):
#   codec/            the compression methods: includes only codec/ and the standard library
#   os/               the operating-system layer: only os/
#   platform/         the automation types: only platform/ and os/
#   component/        object templates and the registrar, compiled into each module: + platform/
#   format/           headers, memory file, CRC, method table, codec driver: + codec/
#   archive/, automation/   the objects and their boundary: + format/, component/
#   cli/              the tool, a client of the component: platform/, os/, automation/'s
#                     public interfaces and its own files, never the engine or the objects'
#                     insides
#   python/           the Python package's extension, a client like the tool: as cli/
# Each line of the table below is a folder and the folders its files may include.
set -euo pipefail
cd "$(dirname "$0")/.."

rules=(
  "codec: codec"
  "os: os"
  "platform: platform os"
  "component: component platform os"
  "format: format codec platform os"
  "archive: archive automation component format codec platform os"
  "automation: automation archive component format codec platform os"
  "cli: cli automation platform os"
  "python: python automation platform os"
)
# The only automation/ headers a client (the tool, the Python extension) may include: the
# published interfaces.
client_headers="automation/corvane.h automation/interfaces.h automation/identifiers.h automation/interfaces.inc automation/byte_array.h"

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  allowed=" ${rule#*:} "
  [ -d "$folder" ] || { echo "check-layers: no folder $folder (update the table)" >&2; exit 1; }
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    top=${target%%/*}
    [ "$top" = "$target" ] && continue  # a header beside the file, or a generated one
    if [[ "$allowed" != *" $top "* ]]; then
      echo "$file:$line: $folder/ may not include $target" >&2
      status=1
    elif { [ "$folder" = cli ] || [ "$folder" = python ]; } && [ "$top" = automation ] && [[ " $client_headers " != *" $target "* ]]; then
      echo "$file:$line: a client may include only the published interfaces, not $target" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" --include='*.h' --include='*.cpp' --include='*.inc' || true)
done
[ $status -eq 0 ] && echo "check-layers: every include follows the layer rule"
exit $status
