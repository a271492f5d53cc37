#!/bin/sh
# deb_test.sh SRC WORK VERSION: make deb on the program tree in WORK. The
# package has its Debian file name, exactly the expected files with their
# modes and owners, the control fields, a stripped program that names its
# version, the manual page, packaging/copyright as its copyright file (the
# licence test checks that one), a Debian changelog whose newest entry is
# the package's version, NEWS as the upstream changelog, and no error from
# lintian.
set -u
SRC=$1 WORK=$2 version=$3
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

skip() {
  echo "deb_test.sh: Skipped"
  echo "$*"
  exit 77
}
for tool in dpkg-deb dpkg-shlibdeps file lintian; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool not found: tools/install-deps installs dpkg-dev, file and lintian"
done

out=$WORK/debs
rm -rf "$out"
run_make deb DEB_DIR="$out" >"$WORK/make-deb.log" 2>&1 || {
  cat "$WORK/make-deb.log"
  fail "make deb failed"
  finish
}
arch=$(dpkg --print-architecture)
name=talvocfg_${version}_$arch.deb
deb=$out/$name
expect_same "the package made" "$name" "$(ls "$out")"
[ -f "$deb" ] || finish

expect_same "the files of the package (dpkg-deb -c)" \
  "drwxr-xr-x root/root ./usr/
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
# dpkg-shlibdeps found the C library, with the version the program needs.
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
*"libc6 (>= "*) ;;
*) fail "Depends should name libc6 with a least version: '$depends'" ;;
esac

files=$WORK/deb-files
rm -rf "$files"
dpkg-deb -x "$deb" "$files"
expect_stripped "the package" "$files/usr/bin/talvocfg"
expect_version "the package" "$files/usr/bin/talvocfg" "${version%-*}"
expect_manual_page "the package" "$files/usr/share/man/man1/talvocfg.1.gz"
doc=$files/usr/share/doc/talvocfg
cmp -s "$doc/copyright" "$SRC/packaging/copyright" ||
  fail "the package's copyright file is not packaging/copyright"
expect_same "the version of the Debian changelog's newest entry" "$version" \
  "$(gzip -dc "$doc/changelog.Debian.gz" | sed -n '1s/^talvocfg (\([^)]*\)).*/\1/p')"
gzip -dc "$doc/changelog.gz" | cmp -s - "$SRC/NEWS" ||
  fail "the package's changelog.gz is not NEWS compressed"
expect_same "the version of the newest NEWS entry" "${version%-*}" \
  "$(sed -n '1s/^talvocfg \([^ ]*\) .*/\1/p' "$SRC/NEWS")"

# lintian's tags, all shown; an error fails the test.
lintian --fail-on error "$deb" >"$WORK/lintian.log" 2>&1
status=$?
cat "$WORK/lintian.log"
if [ "$status" -ne 0 ] || grep -q '^E: ' "$WORK/lintian.log"; then
  fail "lintian reports an error (status $status)"
fi
finish
