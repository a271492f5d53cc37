#!/bin/sh
# licence_test.sh SRC: one licence, stated alike everywhere. LICENSE is the
# MIT licence (Debian's "Expat") of the talvocfg developers; the
# machine-readable debian/copyright gives every file that licence and
# holder, with LICENSE's text word for word; README and the manual page
# name it. (The package's copyright file is debian/copyright itself:
# deb_test.sh compares the two.)
set -u
SRC=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

licence=$SRC/LICENSE
copyright=$SRC/debian/copyright
for file in "$licence" "$copyright"; do
  [ -f "$file" ] || fail "$file is missing"
done
[ "$failures" -eq 0 ] || finish

# field PARAGRAPH-TEST NAME: the value of field NAME (its first line) in
# every paragraph of the copyright file for which the awk condition
# PARAGRAPH-TEST holds; the paragraph's fields are in f[], by name.
field() {
  awk -v name="$2" '
    function flush() { if (n && ('"$1"')) print f[name]; delete f; n = 0 }
    /^$/ { flush(); next }
    /^[^ \t]/ { key = $0; sub(/:.*/, "", key); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
                f[key] = value; n++ }
    END { flush() }
  ' "$copyright"
}

# The text of the stand-alone License paragraph NAME (one that starts with
# its License field): its continuation lines without their first blank,
# and "." as an empty line.
licence_text() {
  awk -v name="$1" '
    function flush() {
      if (n && lines[1] == "License: " name)
        for (i = 2; i <= n; i++) { line = substr(lines[i], 2); print line == "." ? "" : line }
      n = 0
    }
    /^$/ { flush(); next }
    { lines[++n] = $0 }
    END { flush() }
  ' "$copyright"
}

expect_same "the copyright file's format line" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$(head -n 1 "$copyright")"
expect_same "the upstream name" "talvocfg" "$(field 'f["Upstream-Name"] != ""' Upstream-Name)"

# Every file of the tree: one Files paragraph, for all of them.
expect_same "the Files paragraphs" "*" "$(field 'f["Files"] != ""' Files)"
holder=$(field 'f["Files"] == "*"' Copyright)
expect_same "the licence of every file" "Expat" "$(field 'f["Files"] == "*"' License)"
expect_same "LICENSE's copyright line, as the copyright file has it" \
  "Copyright (c) $holder" "$(head -n 1 "$licence")"
case $holder in
*" the talvocfg developers") ;;
*) fail "the copyright holder is not the talvocfg developers: '$holder'" ;;
esac

# The licence named once, with its text; the text is LICENSE's after its
# copyright line and the blank line below it.
expect_same "the stand-alone License paragraphs" "Expat" \
  "$(field 'f["Files"] == "" && f["License"] != ""' License)"
text=$(licence_text Expat)
expect_same "the Expat text of the copyright file against LICENSE" \
  "$(sed -n '3,$p' "$licence")" "$text"
# The Expat licence: its grant, its condition and its disclaimer.
for words in "Permission is hereby granted, free of charge, to any person obtaining a copy" \
  "The above copyright notice and this permission notice shall be included in all" \
  "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR"; do
  printf '%s\n' "$text" | grep -q -F -x "$words" || fail "the licence text lacks: $words"
done

# The user's documents say so.
grep -q -E 'MIT licence' "$SRC/README.md" || fail "README.md does not name the MIT licence"
grep -q -F 'LICENSE' "$SRC/README.md" || fail "README.md does not point to LICENSE"
page_copyright=$(sed -n '/^\.SH COPYRIGHT/,/^\.SH /p' "$SRC/man/talvocfg.1")
[ -n "$page_copyright" ] || fail "the manual page has no COPYRIGHT section"
case $page_copyright in
*"MIT licence"*"$holder"* | *"$holder"*"MIT licence"*) ;;
*) fail "the manual page's COPYRIGHT section does not name the MIT licence and '$holder'" ;;
esac
finish
