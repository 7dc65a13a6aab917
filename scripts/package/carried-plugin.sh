#!/usr/bin/env bash
# Writes the screen-reader plugin that a built or installed sorvimend carries to standard output,
# byte for byte: the bytes between the program's exported symbols sv_a11y_plugin_start and
# sv_a11y_plugin_end (ui/accessibility/accessibility_plugin_blob.cpp). The package's dependency
# scan (debian/rules) and the install test read the plugin the program really carries, not a file
# of the build folder.
# Usage: scripts/package/carried-plugin.sh PROGRAM >plugin.so
set -euo pipefail
program=${1:?usage: scripts/package/carried-plugin.sh PROGRAM}
fail() { echo "carried-plugin: $program: $*" >&2; exit 1; }
[ -f "$program" ] || fail "no such file"

# "VALUE SECTION-INDEX" of a dynamic symbol (the dynamic table survives stripping).
symbol() { readelf -W --dyn-syms "$program" | awk -v name="$1" '$8 == name { print $2, $7; exit }'; }
read -r start start_index < <(symbol sv_a11y_plugin_start) || fail "exports no sv_a11y_plugin_start"
read -r end end_index < <(symbol sv_a11y_plugin_end) || fail "exports no sv_a11y_plugin_end"
[ "$start_index" = "$end_index" ] || fail "the plugin's symbols lie in different sections"
[[ $start_index =~ ^[0-9]+$ ]] || fail "the plugin's symbols lie in no section ($start_index)"

# "ADDRESS OFFSET SIZE" of that section ("[ 6]" is made "[6]" so that the fields count alike).
read -r address offset size < <(readelf -W -S "$program" | sed 's/\[ */[/' |
  awk -v index_="[$start_index]" '$1 == index_ { print $4, $5, $6; exit }') || fail "has no section $start_index"
from=$((0x$start - 0x$address))
length=$((0x$end - 0x$start))
((from >= 0 && length > 0 && from + length <= 0x$size)) || fail "the plugin's symbols lie outside their section"

carried() { dd if="$program" bs=64K iflag=skip_bytes,count_bytes skip=$((0x$offset + from)) count="$1" status=none; }
[ "$(carried 4 | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || fail "the carried bytes are no ELF file"
carried "$length"
