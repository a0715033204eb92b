#!/usr/bin/env bash
# The documentation says what the program does: every option that --help names, long and short,
# is described in the man page's OPTIONS section, offered by the bash completion and listed in
# README's option table, and none of those names an option that --help does not.
# Usage: docs_in_step_test.sh PROGRAM MAN_PAGE SOURCE_DIR
set -u
program=$1 man_page=$2 source_dir=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The long options in a text, one per line, without their '=' (so --com1=DEVICE gives --com1).
long_options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]\b' | sort -u; }
# The one-letter options in a text, one per line (-h), where they start a word or follow a comma.
short_options() { grep -oE -- '(^|[ ,`])-[a-zA-Z]\b' | sed -E 's/^[ ,`]//' | sort -u; }

# Compares two sets of options, each one per line, and names what is missing on either side.
same_options() {
  local where=$1 expected=$2 found=$3 option
  for option in $(comm -23 <(echo "$expected") <(echo "$found")); do
    fail "$option is in --help but not in $where"
  done
  for option in $(comm -13 <(echo "$expected") <(echo "$found")); do
    fail "$option is in $where but not in --help"
  done
}

help_text=$("$program" --help)
help_options=$(long_options <<<"$help_text")
[[ -n $help_options ]] || { echo "FAIL: --help names no options"; exit 1; }
help_short=$(short_options <<<"$help_text")
[[ -n $help_short ]] || { echo "FAIL: --help names no short options"; exit 1; }

# The man page as a reader sees it, then its OPTIONS section alone.
rendered=$(LC_ALL=C MANWIDTH=200 man --warnings -l "$man_page" 2>"${TMPDIR:-/tmp}/mc-man-warn.$$" | col -bx)
warnings=$(cat "${TMPDIR:-/tmp}/mc-man-warn.$$"); rm -f "${TMPDIR:-/tmp}/mc-man-warn.$$"
[[ -z $warnings ]] || fail "the man page renders with warnings: $warnings"
man_section=$(sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' <<<"$rendered" | sed '1d;$d')
same_options "the man page's OPTIONS section" "$help_options" "$(long_options <<<"$man_section")"
same_options "the man page's OPTIONS section" "$help_short" "$(short_options <<<"$man_section")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES; do
  grep -qx "$section" <<<"$rendered" || fail "the man page has no $section section"
done

# README's option table: its rows start with an option in backquotes.
readme_cells=$(grep -E '^\| `--' "$source_dir/README.md" | cut -d'|' -f2)
same_options "README's option table" "$help_options" "$(long_options <<<"$readme_cells")"
same_options "README's option table" "$help_short" "$(short_options <<<"$readme_cells")"

completion=$source_dir/completions/modemcheck
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -r $bash_completion ]]; then
  echo "SKIP: bash-completion is not installed ($bash_completion)"
  exit 77
fi
# The completion as bash runs it: what it offers after "modemcheck --" and after "modemcheck -".
offered_after() {
  bash -c '
    source "$1" && source "$2" || exit 1
    compopt() { :; }  # only meaningful inside a real completion
    COMP_WORDS=(modemcheck "$3") COMP_CWORD=1 COMP_LINE="modemcheck $3" COMP_POINT=${#COMP_LINE}
    _modemcheck
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$completion" "$1"
}
same_options "the bash completion" "$help_options" "$(offered_after -- | long_options)"
same_options "the bash completion" "$help_short" "$(offered_after - | grep -xE -- '-[a-zA-Z]' | sort -u)"

# After --comN= it offers device paths, and a path it does not know completes as a file.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/pty-a"
complete_value() {
  bash -c '
    source "$1" && source "$2" || exit 1
    compopt() { :; }
    COMP_WORDS=(modemcheck "$3" = "$4") COMP_CWORD=3 COMP_LINE="modemcheck $3=$4"
    COMP_POINT=${#COMP_LINE}
    _modemcheck
    printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$completion" "$@"
}
for com in --com1 --com4; do
  devices=$(complete_value "$com" /dev/tty)
  while read -r device; do
    [[ -z $device || $device =~ ^/dev/tty(ACM|USB|S)[0-9]+$ ]] || fail "$com= offers $device"
  done <<<"$devices"
  [[ $(complete_value "$com" "$scratch/pty") == "$scratch/pty-a" ]] ||
    fail "$com=$scratch/pty does not complete to the file there"
done

# The Debian package carries the program's version.
changelog=$source_dir/debian/changelog
if [[ -f $changelog ]]; then
  package_version=$(sed -n '1s/^modemcheck (\([^)-]*\).*/\1/p' "$changelog")
  program_version=$("$program" --version | sed -n '1s/^modemcheck //p')
  [[ $package_version == "$program_version" ]] ||
    fail "debian/changelog says $package_version, --version says $program_version"
fi

((failures == 0)) && echo "the man page, the completion and README name every option of --help"
exit $((failures > 0))
