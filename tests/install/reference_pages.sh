#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the manual page and the
# bash completion installed with telvar-tile against the installed tool's
# own help: every command and subcommand that the help lists has its
# section in the page and completes by name, every option it shows is in
# its section and completes, and the page formats without a warning.
#   reference_pages.sh BUILD_DIR
# A cross build gives TELVAR_CROSS_RUN, the command that runs the tool (as
# install_consumers.sh takes it).
set -euo pipefail
build_dir=$1
run=()
read -r -a run <<<"${TELVAR_CROSS_RUN:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
tool=$prefix/bin/telvar-tile
page=$(find "$prefix" -path '*/man1/telvar-tile.1')
completion=$(find "$prefix" -path '*/bash-completion/completions/telvar-tile')
[ -x "$tool" ] || fail "telvar-tile not installed"
[ -n "$page" ] || fail "telvar-tile.1 not installed under man1"
[ -n "$completion" ] || fail "bash completion not installed"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the page: $warnings"

# The help of a command path ("" for the tool), as the tool prints it.
help_of() {
  # shellcheck disable=SC2086  # the path is words
  "${run[@]}" "$tool" $1 --help
}
# The subcommands that the help of a path lists, one a line.
commands_of() {
  help_of "$1" | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}
# The option names that the help of a path shows, one a line.
options_of() {
  help_of "$1" | sed -n '/^Options:/,/^$/p' |
    grep -oE '^ +-[^ ]+' | tr -d ' ' | tr ',' '\n' | sed 's/\[.*//' | sort -u
}
# Every command path below the tool, parents first.
all_paths() {
  local path=$1 sub
  for sub in $(commands_of "$path"); do
    echo "${path:+$path }$sub"
    all_paths "${path:+$path }$sub"
  done
}
# The section of the page that describes a path: from its heading to the
# next one.
section_of() {
  awk -v heading=".SS \"$1\"" '
    $0 == heading { inside = 1; next }
    /^\.S[SH]/ { inside = 0 }
    inside' "$page"
}
# What the completion offers after "telvar-tile WORDS... CURRENT".
complete_words() {
  # shellcheck disable=SC2016  # expanded by the inner shell
  bash -c 'source "$1"; shift; COMP_WORDS=(telvar-tile "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _telvar_tile
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort
}
roff_name() { echo "${1//-/\\-}"; }

mapfile -t paths < <(all_paths "")
[ ${#paths[@]} -gt 10 ] || fail "the tool's help lists only ${#paths[@]} commands"

# The page has a section for each command path and for nothing else.
diff <(printf '%s\n' "${paths[@]}" | sort) \
  <(sed -n 's/^\.SS "\(.*\)"$/\1/p' "$page" | sort) ||
  fail "the page's command sections differ from the tool's commands"

# The tool-wide options are in the page's OPTIONS section.
tool_options=$(awk '/^\.SH OPTIONS/ { inside = 1; next }
  /^\.SH/ { inside = 0 } inside' "$page")
for option in $(options_of ""); do
  grep -qF -- "\\fB$(roff_name "$option")\\fR" <<<"$tool_options" ||
    fail "tool-wide option $option missing from the page"
done
diff <(commands_of "" | sort) <(complete_words "") ||
  fail "the command names do not complete as the tool lists them"
diff <(options_of "") <(complete_words -) ||
  fail "the tool-wide options do not complete as the tool shows them"

for path in "${paths[@]}"; do
  section=$(section_of "$path")
  # shellcheck disable=SC2086  # the path is words
  set -- $path
  for option in $(options_of "$path"); do
    [ "$option" = -h ] || [ "$option" = --help ] && continue
    grep -qF -- "\\fB$(roff_name "$option")\\fR" <<<"$section" ||
      fail "$path: option $option missing from its section of the page"
  done
  diff <(options_of "$path") <(complete_words "$@" -) ||
    fail "$path: its options do not complete as its help shows them"
  subs=$(commands_of "$path")
  if [ -n "$subs" ]; then
    diff <(sort <<<"$subs") <(complete_words "$@" "") ||
      fail "$path: its subcommands do not complete as its help lists them"
  fi
done

# Anything else completes as a file name.
touch "$work/alpha.tile"
[ "$(complete_words info "$work/al")" = "$work/alpha.tile" ] ||
  fail "a tile argument does not complete as a file name"
echo "manual page and completion passed: ${#paths[@]} commands"
