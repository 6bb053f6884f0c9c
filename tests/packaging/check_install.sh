#!/usr/bin/env bash
# Checks an install's pieces for desktops and for man: check_install.sh WHAT PREFIX MAN_PAGES
#   files          each executable in bin/ (and at least the reader) has its man page, made
#                  for that program; the icon at each size; the README, copyright, changelog
#   desktop-entry  the one desktop entry, by desktop-file-validate, naming the installed
#                  program and an installed icon
#   metainfo       the AppStream metainfo, by appstreamcli, launching that desktop entry
set -uo pipefail
what="$1" prefix="$2" manPages="$3"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
share="$prefix/share"
entries=("$share"/applications/*.desktop)
[[ -f "${entries[0]}" && ${#entries[@]} -eq 1 ]] || {
  echo "FAIL: not one desktop entry in $share/applications: ${entries[*]}"
  exit 1
}
entry="${entries[0]}"
id="$(basename "$entry" .desktop)"
field() { sed -n "s/^$1=//p" "$entry"; }

# The width and height a PNG's header gives, as "W H".
pngSize() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'; }

case "$what" in
  files)
    if [[ "$manPages" == yes ]]; then
      programs=(tarvendel)
      for exe in "$prefix"/bin/*; do
        [[ -f "$exe" ]] && programs+=("$(basename "$exe")")
      done
      for program in $(printf '%s\n' "${programs[@]}" | sort -u); do
        page="$share/man/man1/$program.1.gz"
        if [[ ! -f "$page" ]]; then
          fail "$program has no man page $page"
          continue
        fi
        text="$(gzip -dc "$page")" || fail "$page is not gzip"
        upper="$(tr '[:lower:]' '[:upper:]' <<<"$program")"
        grep -q "^\.TH $upper \"1\"" <<<"$text" || fail "$page is not section 1 of $program"
        # The synopsis names the program as it is run, not the folder it was built in.
        grep -A1 '^\.SH SYNOPSIS' <<<"$text" | grep -qx "\.B $program" ||
          fail "$page's synopsis is not '.B $program': $(grep -A1 '^\.SH SYNOPSIS' <<<"$text")"
        grep -qF -- '\-\-help' <<<"$text" || fail "$page lists no options (no --help)"
      done
    fi
    for size in 16 24 32 48 64 128 256; do
      icon="$share/icons/hicolor/${size}x$size/apps/$id.png"
      if [[ ! -f "$icon" ]]; then
        fail "no icon $icon"
      elif [[ "$(pngSize "$icon")" != "$size $size" ]]; then
        fail "$icon is $(pngSize "$icon"), not $size x $size"
      fi
    done
    doc="$share/doc/tarvendel"
    [[ -f "$doc/README.md" ]] || fail "no $doc/README.md"
    head -1 "$doc/copyright" 2>/dev/null |
      grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "$doc/copyright is not in Debian's copyright form"
    grep -q '^ Permission is hereby granted' "$doc/copyright" || fail "$doc/copyright has no licence text"
    gzip -dc "$doc/changelog.gz" 2>/dev/null | head -1 | grep -q '^tarvendel (' ||
      fail "$doc/changelog.gz is not the package's changelog"
    ;;
  desktop-entry)
    command -v desktop-file-validate >/dev/null || {
      echo "desktop-file-validate is not installed"
      exit 77
    }
    out="$(desktop-file-validate "$entry" 2>&1)"
    [[ $? -eq 0 && -z "$out" ]] || fail "desktop-file-validate $entry: $out"
    exec="$(field Exec)"
    [[ "$exec" == tarvendel ]] || fail "Exec=$exec, not tarvendel"
    [[ "$(field Icon)" == "$id" ]] || fail "Icon=$(field Icon), not $id, the icons' name"
    [[ -f "$share/icons/hicolor/48x48/apps/$(field Icon).png" ]] || fail "no icon named $(field Icon)"
    ;;
  metainfo)
    command -v appstreamcli >/dev/null || {
      echo "appstreamcli is not installed"
      exit 77
    }
    metainfo="$share/metainfo/$id.metainfo.xml"
    [[ -f "$metainfo" ]] || {
      echo "FAIL: no $metainfo"
      exit 1
    }
    appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate $metainfo"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
      fail "$metainfo does not launch $id.desktop"
    grep -q '<binary>tarvendel</binary>' "$metainfo" || fail "$metainfo provides no tarvendel"
    ;;
  *)
    echo "check_install.sh: no check $what"
    exit 2
    ;;
esac
((failures == 0))
