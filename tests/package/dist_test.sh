#!/bin/sh
# dist_test.sh SRC VERSION: make dist from two clones of the checkout at
# its commit gives the same bytes, talvocfg-VERSION.tar.gz, which holds
# exactly the committed files under talvocfg-VERSION/.
set -u
SRC=$1 version=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

if [ "$(git -C "$SRC" rev-parse --show-toplevel 2>/dev/null)" != "$(cd "$SRC" && pwd -P)" ] ||
  ! git -C "$SRC" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  echo "dist_test.sh: Skipped"
  echo "not a git checkout: make dist needs one"
  exit 77
fi
name=talvocfg-$version
for clone in one two; do
  git clone -q --no-hardlinks "$SRC" "$WORK/$clone" 2>"$WORK/clone.log" || {
    cat "$WORK/clone.log"
    fail "git clone of $SRC"
    finish
  }
  git -C "$WORK/$clone" checkout -q "$(git -C "$SRC" rev-parse HEAD)" ||
    fail "checking out the commit in clone $clone"
  make -s --no-print-directory -C "$WORK/$clone" BUILD="$WORK/$clone-build" \
    DIST_DIR="$WORK/$clone-out" dist >"$WORK/$clone.log" 2>&1 || {
    cat "$WORK/$clone.log"
    fail "make dist in clone $clone"
  }
done
expect_same "what make dist made" "$name.tar.gz" "$(ls "$WORK/one-out")"
cmp -s "$WORK/one-out/$name.tar.gz" "$WORK/two-out/$name.tar.gz" ||
  fail "make dist in two clones gives different bytes"
expect_same "the files of the tarball" \
  "$(git -C "$WORK/one" ls-files | sed "s|^|$name/|" | LC_ALL=C sort)" \
  "$(tar -tzf "$WORK/one-out/$name.tar.gz" | grep -v '/$' | LC_ALL=C sort)"
expect_same "the commit the tarball names" "$(git -C "$SRC" rev-parse HEAD)" \
  "$(gzip -dc "$WORK/one-out/$name.tar.gz" | git get-tar-commit-id)"
finish
