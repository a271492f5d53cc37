#!/bin/sh
# release_test.sh SRC VERSION: the release is described alike everywhere.
# NEWS starts with "talvocfg VERSION (DATE)"; the Debian changelog's newest
# entry is VERSION-N and dated DATE; the manual page's title line names
# talvocfg VERSION and DATE. A bump of one without the others fails here.
set -u
SRC=$1 version=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

news=$(head -n 1 "$SRC/NEWS")
date=$(printf '%s\n' "$news" | sed -n 's/^talvocfg [^ ]* (\([0-9-]*\))$/\1/p')
expect_same "NEWS's first line" "talvocfg $version ($date)" "$news"
[ -n "$date" ] || finish

changelog=$SRC/debian/changelog
expect_same "the upstream version of the Debian changelog's newest entry" "$version" \
  "$(sed -n '1s/^talvocfg (\([^)-]*\)-[^)]*) .*/\1/p' "$changelog")"
trailer=$(sed -n '/^ -- /{s/^ -- .*>  //p;q;}' "$changelog")
expect_same "the date of the Debian changelog's newest entry ($trailer)" "$date" \
  "$(date -u -d "$trailer" +%F 2>/dev/null)"

expect_same "the manual page's title line" ".TH TALVOCFG 1 $date \"talvocfg $version\" \"User Commands\"" \
  "$(grep -m 1 '^\.TH ' "$SRC/man/talvocfg.1")"
finish
