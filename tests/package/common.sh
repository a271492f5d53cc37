# shellcheck shell=sh
# Shared by the package tests: sourced with SRC and WORK set.
unset MAKEFLAGS MAKELEVEL MFLAGS
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# make TARGET VARIABLE=... in the checkout, on the tree in WORK.
run_make() {
  make -s --no-print-directory -C "$SRC" BUILD="$WORK" JOBS=4 "$@" </dev/null
}

# Every folder ("name/") and file below DIR, one relative path a line.
list_tree() {
  [ -d "$1" ] || return 0
  (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) |
    LC_ALL=C sort
}

# expect_same WHAT EXPECTED ACTUAL: compares two texts line by line.
expect_same() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    printf '%s\n' "$2" >"$WORK/expected.txt"
    printf '%s\n' "$3" >"$WORK/actual.txt"
    diff -u "$WORK/expected.txt" "$WORK/actual.txt" | sed 1,2d
  fi
}

# A program without a symbol table or debug sections; readelf shows both
# in any binary that was not stripped.
expect_stripped() {
  sections=$(readelf -S --wide "$2") || { fail "$1: readelf cannot read $2"; return; }
  if printf '%s\n' "$sections" | grep -q -E ' \.(symtab|debug_[a-z_]+) '; then
    fail "$1: $2 is not stripped:"
    printf '%s\n' "$sections" | grep -E ' \.(symtab|debug_[a-z_]+) '
  fi
}

# The build tree's own program keeps its symbols, or expect_stripped
# would prove nothing.
expect_unstripped_source() {
  if ! readelf -S --wide "$WORK/app/talvocfg" | grep -q ' \.symtab '; then
    fail "the built program $WORK/app/talvocfg has no symbol table to strip"
  fi
}

# The program names its version: "talvocfg VERSION" stands in it as a string.
expect_version() {
  LC_ALL=C grep -a -q -F "talvocfg $3" "$2" || fail "$1: $2 does not hold \"talvocfg $3\""
}

# The static program's hardening, which hardening-check cannot see there (it
# reads the dynamic symbols, and the static C library carries no
# control-flow mark), read from the unstripped program's symbol table and
# code: the program's own functions check their stack canary (a call of
# __stack_chk_fail, which the C library's own code would bring in anyway),
# and main starts with the landing pad of control-flow protection.
expect_hardened_static_program() {
  code=$(objdump -d --no-show-raw-insn -C "$1") || { fail "objdump cannot read $1"; return; }
  guarded=$(printf '%s\n' "$code" | awk '
    /^[0-9a-f]+ <.*>:$/ { fn = $0 }
    /call.*<__stack_chk_fail>/ && fn ~ /<(main|(console|protocol|platform|config|control|dialogue|errors)::)/ {
      if (!(fn in seen)) { seen[fn] = 1; n++ }
    }
    END { print n + 0 }')
  [ "$guarded" -gt 0 ] || fail "$1: none of the program's functions checks a stack canary"
  first=$(printf '%s\n' "$code" | awk '/^[0-9a-f]+ <main>:$/ { getline; print $2; exit }')
  [ "$first" = endbr64 ] || fail "$1: main starts with '$first', not endbr64 (no -fcf-protection)"
}

expect_manual_page() {
  if ! gzip -dc "$2" | cmp -s - "$SRC/man/talvocfg.1"; then
    fail "$1: $2 is not man/talvocfg.1 compressed"
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
  fi
}
