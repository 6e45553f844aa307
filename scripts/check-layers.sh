#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not reach. The rule, from
# the bottom up (ARCHITECTURE.md explains it):
#   codec/            the compression methods: includes only codec/ and the standard library
#   platform/         the automation types: only platform/
#   format/           headers, memory file, CRC, method table, codec driver: + codec/
#   archive/, automation/   the objects and their boundary: + format/
#   cli/              the tool, a client of the component: platform/, automation/'s public
#                     interfaces and its own files, never the engine or the objects' insides
# Each line of the table below is a folder and the folders its files may include.
set -euo pipefail
cd "$(dirname "$0")/.."

rules=(
  "codec: codec"
  "platform: platform"
  "format: format codec platform"
  "archive: archive automation format codec platform"
  "automation: automation archive format codec platform"
  "cli: cli automation platform"
)
# The only automation/ headers a client (the tool) may include: the published interfaces.
client_headers="automation/corvane.h automation/interfaces.h automation/identifiers.h"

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
    elif [ "$folder" = cli ] && [ "$top" = automation ] && [[ " $client_headers " != *" $target "* ]]; then
      echo "$file:$line: the tool may include only the published interfaces, not $target" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" --include='*.h' --include='*.cpp' --include='*.inc' || true)
done
[ $status -eq 0 ] && echo "check-layers: every include follows the layer rule"
exit $status
