#!/usr/bin/env bash
# scripts/check-layers.sh on small trees: it passes includes that go down
# or stay within a layer and refuses each kind of upward include, of the
# tools layers and between the library and tools/.
#   check_layers_test.sh CHECK_LAYERS_SCRIPT
set -euo pipefail
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

# A file at `path` that includes each of the remaining arguments.
put() {
  local path=$1
  shift
  mkdir -p "$root/case/$(dirname "$path")"
  : >"$root/case/$path"
  for header in "$@"; do echo "#include $header" >>"$root/case/$path"; done
}

# Runs the check on the tree made by the commands before; `want` is pass or
# refuse, `text` a part of the message a refusal must give.
expect() {
  local name=$1 want=$2 text=${3:-}
  local out status=0
  out=$(bash "$check" "$root/case" 2>&1) || status=$?
  if [ "$want" = pass ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: refused: $out"
    failures=$((failures + 1))
  elif [ "$want" = refuse ] && { [ "$status" -eq 0 ] || ! grep -qF "$text" <<<"$out"; }; then
    echo "FAIL $name: status $status, wanted a refusal naming '$text': $out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  rm -rf "$root/case"
}

put tools/cli/a_command.cc '"tools/demo/demo_map.h"' '"tools/common/mac_text.h"' \
  '<telvar/tile_file.h>' '"tile/ap_position.h"' '<CLI/CLI.hpp>'
put tools/writer/w.cc '"tools/writer/w.h"' '"tools/common/ap_list.h"'
put tools/common/c.cc '"tools/common/c.h"' '"util/angles.h"'
put tile/t.cc '"tile/t.h"' '<telvar/host/mac_address.h>'
expect "downward and same-layer includes" pass

put tools/common/mac_text.cc '"tools/writer/stored_tile_writer.h"'
expect "common includes writer" refuse 'tools layer writer/stored_tile_writer.h is above common'

put tools/writer/tile_grid.cc '"tools/positioning/local_frame.h"'
expect "writer includes positioning" refuse 'is above writer'

put tools/positioning/p.h '"tools/demo/synthetic_city.h"'
expect "positioning includes demo" refuse 'is above positioning'

put tools/demo/demo_map.cc '"tools/cli/commands.h"'
expect "demo includes cli" refuse 'is above demo'

put tools/cli/x.cc '"tools/gui/window.h"'
expect "an unknown tools layer" refuse 'not a header of a tools layer'

put tools/extra/x.cc '"tools/common/mac_text.h"'
expect "a file outside the tools layers" refuse 'lies in no layer of tools/'

put tools/cli/x.cc '"tests/support/temp_dir.h"'
expect "tools include tests" refuse 'neither a tools nor a library header'

put tile/t.cc '"tools/common/mac_text.h"'
expect "the library includes tools" refuse 'not a header of a library layer'

put util/u.cc '"tile/tile_file_imp.h"'
expect "a library layer includes a higher one" refuse 'layer tile is above util'

[ "$failures" -eq 0 ] || exit 1
