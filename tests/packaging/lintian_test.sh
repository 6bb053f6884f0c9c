#!/usr/bin/env bash
# Packs the build with CPack and has lintian check the package: no error.
#   lintian_test.sh BUILD_DIR OUT_DIR [TAGS_TO_SUPPRESS]
set -euo pipefail
build="$1" out="$2" suppress="${3:-}"
if ! command -v lintian >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "lintian or dpkg-shlibdeps is not installed"
  exit 77
fi
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 || {
  cat "$out.log"
  exit 1
}
debs=("$out"/*.deb)
options=(--fail-on error --display-level ">=warning")
[[ -n "$suppress" ]] && options+=(--suppress-tags "$suppress")
lintian "${options[@]}" "${debs[0]}"
