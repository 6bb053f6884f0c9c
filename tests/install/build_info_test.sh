#!/usr/bin/env bash
# build_info_test.sh BUILD_INFO_SCRIPT: the header naming the build's commit
# (cmake/build_info.cmake) names HEAD of the sources' own checkout, is left untouched while
# HEAD stays (so nothing recompiles), follows a new commit, and says "unknown" for sources
# outside git or inside another project's checkout.
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
header="$work/build_info.h"
write() { cmake -DSOURCE_DIR="$1" -DVERSION=1.2.3 -DOUTPUT="$header" -P "$script"; }
commitIn() { sed -n 's/^#define TARV_COMMIT "\(.*\)"$/\1/p' "$header"; }

src="$work/src"
mkdir "$src"
git -C "$src" init -q
git() { command git -C "$src" -c user.name=t -c user.email=t@t commit -q --allow-empty -m "$1"; }
git one
write "$src"
[[ "$(commitIn)" == "$(command git -C "$src" rev-parse --short=7 HEAD)" ]] ||
  fail "names '$(commitIn)', not HEAD"
grep -qx '#define TARV_VERSION "1.2.3"' "$header" || fail "no version: $(cat "$header")"
touch -d '2000-01-01' "$header"
write "$src"
[[ "$(stat -c %Y "$header")" == "$(date -d 2000-01-01 +%s)" ]] || fail "rewritten with HEAD unchanged"
git two
write "$src"
[[ "$(commitIn)" == "$(command git -C "$src" rev-parse --short=7 HEAD)" ]] ||
  fail "after a commit names '$(commitIn)'"

mkdir "$src/unpacked" "$work/outside"
write "$src/unpacked"
[[ "$(commitIn)" == unknown ]] || fail "inside another checkout names '$(commitIn)'"
write "$work/outside"
[[ "$(commitIn)" == unknown ]] || fail "outside git names '$(commitIn)'"
exit $((failures > 0))
