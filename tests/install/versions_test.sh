#!/usr/bin/env bash
# versions_test.sh BIN_DIR VERSION: every executable in BIN_DIR answers --version with its
# own name, VERSION and the commit ("tarvendel 1.0.0 (abc1234)", or "unknown"), status 0.
set -uo pipefail
bin="$1" version="$2"
failures=0
for exe in "$bin"/*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  name="$(basename "$exe")"
  out="$(timeout 20 "$exe" --version 2>&1)"
  status=$?
  [[ $status == 0 ]] || { echo "FAIL: $name --version: status $status"; failures=$((failures + 1)); }
  [[ "$out" =~ ^$name\ ${version//./\\.}\ \(([0-9a-f]{7,}|unknown)\)$ ]] ||
    { echo "FAIL: $name --version said '$out'"; failures=$((failures + 1)); }
done
exit $((failures > 0))
