#!/bin/sh
# deb_test.sh SRC WORK VERSION: make deb, twice, from two build folders in
# WORK: the same bytes both times. The package has its Debian file name,
# exactly the expected files with their modes and owners, the control
# fields, a stripped program without a .comment section that names its
# version and needs the shared C library and C++ runtime, the manual page,
# debian/copyright as its copyright file (the licence test checks that
# one), a Debian changelog whose newest entry is the package's version,
# NEWS as the upstream changelog, and no tag at all from lintian.
set -u
SRC=$1 WORK=$2 version=$3
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

skip() {
  echo "deb_test.sh: Skipped"
  echo "$*"
  exit 77
}
for tool in dpkg-buildpackage dh dpkg-deb file lintian hardening-check; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool not found: tools/install-deps installs dpkg-dev, debhelper, file, lintian and devscripts"
done

# Both at once, each in its own folder, so that only the paths differ.
arch=$(dpkg --print-architecture)
name=talvocfg_${version}_$arch.deb
for folder in r1 r2; do
  rm -rf "$WORK/$folder" "$WORK/debs-$folder"
  make -s --no-print-directory -C "$SRC" BUILD="$WORK/$folder" JOBS=4 \
    DEB_DIR="$WORK/debs-$folder" deb </dev/null >"$WORK/make-deb-$folder.log" 2>&1 &
done
wait
for folder in r1 r2; do
  if [ ! -f "$WORK/debs-$folder/$name" ]; then
    cat "$WORK/make-deb-$folder.log"
    fail "make deb in $WORK/$folder made no $name"
  fi
done
[ "$failures" -eq 0 ] || finish
out=$WORK/debs-r1
deb=$out/$name
expect_same "the package made" "$name" "$(ls "$out")"
cmp -s "$deb" "$WORK/debs-r2/$name" ||
  fail "make deb in two build folders made packages that differ"

expect_same "the files of the package (dpkg-deb -c)" \
  "drwxr-xr-x root/root ./
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/talvocfg
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/talvocfg/
-rw-r--r-- root/root ./usr/share/doc/talvocfg/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/talvocfg/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/talvocfg/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/talvocfg.1.gz" \
  "$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | LC_ALL=C sort -k 3)"

expect_same "the control fields" \
  "Package: talvocfg
Version: $version
Architecture: $arch
Section: utils
Priority: optional
Maintainer: talvocfg developers <talvocfg@example.org>" \
  "$(dpkg-deb -f "$deb" Package Version Architecture Section Priority Maintainer)"
# dpkg-shlibdeps found the C library and the C++ runtime, each with the
# version the program needs.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libgcc-s1 libstdc++6; do
  case ", $depends" in
  *", $library (>= "*) ;;
  *) fail "Depends should name $library with a least version: '$depends'" ;;
  esac
done

files=$WORK/deb-files
rm -rf "$files"
dpkg-deb -x "$deb" "$files"
expect_stripped "the package" "$files/usr/bin/talvocfg"
if readelf -S --wide "$files/usr/bin/talvocfg" | grep -q ' \.comment '; then
  fail "the packaged program keeps its .comment section"
fi
expect_same "the libraries the packaged program needs" \
  "libc.so.6 libgcc_s.so.1 libstdc++.so.6" \
  "$(readelf -d "$files/usr/bin/talvocfg" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
expect_version "the package" "$files/usr/bin/talvocfg" "${version%-*}"
expect_manual_page "the package" "$files/usr/share/man/man1/talvocfg.1.gz"
doc=$files/usr/share/doc/talvocfg
cmp -s "$doc/copyright" "$SRC/debian/copyright" ||
  fail "the package's copyright file is not debian/copyright"
expect_same "the version of the Debian changelog's newest entry" "$version" \
  "$(gzip -dc "$doc/changelog.Debian.gz" | sed -n '1s/^talvocfg (\([^)]*\)).*/\1/p')"
gzip -dc "$doc/changelog.gz" | cmp -s - "$SRC/NEWS" ||
  fail "the package's changelog.gz is not NEWS compressed"
expect_same "the version of the newest NEWS entry" "${version%-*}" \
  "$(sed -n '1s/^talvocfg \([^ ]*\) .*/\1/p' "$SRC/NEWS")"

# hardening-check on the packaged program, every line shown; a line that
# fails fails the test. Control-flow protection is marked on a program only
# when every object linked into it carries the mark, the C library's start
# files too; Debian 12's carry none, so no dynamically linked program there
# has it (the program's own objects and the C++ runtime do). Only then is
# that line shown without counting.
crti=$(c++ -print-file-name=crti.o)
skip_cf=""
if ! readelf -n "$crti" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
  skip_cf=--nocfprotection
  echo "hardening-check: control-flow protection not counted: $crti has no IBT, SHSTK mark"
fi
# shellcheck disable=SC2086 # skip_cf is empty or one option
hardening-check $skip_cf "$files/usr/bin/talvocfg" >"$WORK/hardening.log" 2>&1
status=$?
cat "$WORK/hardening.log"
[ "$status" -eq 0 ] || fail "hardening-check fails a line on the packaged program (status $status)"

# lintian's tags on the package, the pedantic and informational ones too:
# any tag fails the test.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$WORK/lintian.log" 2>&1
status=$?
cat "$WORK/lintian.log"
if [ "$status" -ne 0 ] || grep -q -E '^[EWIPX]: ' "$WORK/lintian.log"; then
  fail "lintian has something to say about the package (status $status)"
fi
finish
