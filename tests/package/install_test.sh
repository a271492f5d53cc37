#!/bin/sh
# install_test.sh SRC WORK VERSION: make install and make uninstall on the
# program tree in WORK, whose static program is hardened as the package's
# is. Install leaves the program stripped (naming its VERSION) beside its
# manual page, under PREFIX or in the GNU variables' bindir and mandir;
# uninstall takes away exactly what install put there, the folders it made
# included, and refuses a PREFIX or DESTDIR that the install did not use.
set -u
SRC=$1 WORK=$2 version=$3
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"


# Prints "DIR/" for every folder above a relative path, outermost first.
parents() {
  path=$1
  while [ "${path%/*}" != "$path" ]; do
    path=${path%/*}
    echo "$path/"
  done
}

expect_unstripped_source
expect_hardened_static_program "$WORK/app/talvocfg"

# name | DESTDIR | the install's folders as make variables | files there
# before | installs; "@" is the case's own folder.
cases='a new prefix, installed twice||PREFIX=@/opt/talvocfg||2
a prefix holding other files||PREFIX=@|bin/other share/man/man1/other.1|1
staged under DESTDIR|@|PREFIX=/usr||1
GNU folders, bindir outside prefix|@|prefix=/usr bindir=/games mandir=/usr/man||1'

while IFS='|' read -r name destdir variables before installs; do
  top=$WORK/cases/$(echo "$name" | tr -c 'a-zA-Z0-9\n' _)
  rm -rf "$top"
  mkdir -p "$top"
  destdir=$(echo "$destdir" | sed "s|@|$top|")
  # The variables one by one, as the path of top may hold blanks.
  set --
  prefix="" bindir="" mandir=""
  for variable in $variables; do
    variable=$(echo "$variable" | sed "s|@|$top|")
    set -- "$@" "$variable"
    case $variable in
    PREFIX=* | prefix=*) prefix=${variable#*=} ;;
    bindir=*) bindir=${variable#*=} ;;
    mandir=*) mandir=${variable#*=} ;;
    esac
  done
  for file in $before; do
    mkdir -p "$top/$(dirname "$file")"
    echo other >"$top/$file"
  done
  untouched=$(list_tree "$top")

  # What the install adds, relative to the case's folder.
  program=$destdir${bindir:-$prefix/bin}/talvocfg
  program=${program#"$top"/}
  page=$destdir${mandir:-$prefix/share/man}/man1/talvocfg.1.gz
  page=${page#"$top"/}
  added=$(for file in "$program" "$page"; do
    parents "$file"
    echo "$file"
  done)
  installed=$(printf '%s\n%s\n' "$untouched" "$added" | sed '/^$/d' | LC_ALL=C sort -u)

  i=0
  while [ "$i" -lt "$installs" ]; do
    DESTDIR=$destdir run_make install "$@" >/dev/null ||
      fail "$name: make install failed"
    i=$((i + 1))
  done
  expect_same "$name: the files after make install" "$installed" "$(list_tree "$top")"
  expect_stripped "$name" "$top/$program"
  expect_version "$name" "$top/$program" "$version"
  expect_manual_page "$name" "$top/$page"

  if DESTDIR=$destdir run_make uninstall PREFIX="$top/elsewhere" >/dev/null 2>&1; then
    fail "$name: make uninstall under another PREFIX did not refuse"
  fi
  if DESTDIR=$top/elsewhere run_make uninstall "$@" >/dev/null 2>&1; then
    fail "$name: make uninstall under another DESTDIR did not refuse"
  fi
  expect_same "$name: the files after a refused make uninstall" "$installed" "$(list_tree "$top")"

  DESTDIR=$destdir run_make uninstall "$@" >/dev/null ||
    fail "$name: make uninstall failed"
  expect_same "$name: the files after make uninstall" "$untouched" "$(list_tree "$top")"
done <<EOF
$cases
EOF

# make clean between the two: the lists of the install stay (and nothing
# else of the tree), and uninstall still removes exactly what install put
# there, then the lists. Last, as the clean takes the program tree away.
top=$(mktemp -d)
run_make install PREFIX="$top/opt" >/dev/null || fail "make install before make clean failed"
run_make clean >/dev/null || fail "make clean failed"
expect_same "what make clean leaves of the tree" "installed/
installed/install_dirs.txt
installed/install_manifest.txt" "$(list_tree "$WORK")"
run_make uninstall PREFIX="$top/opt" >/dev/null || fail "make uninstall after make clean failed"
expect_same "the files after make install, make clean and make uninstall" "" "$(list_tree "$top")"
[ ! -e "$WORK" ] || fail "make uninstall left the lists: $(list_tree "$WORK")"
rm -rf "$top"
finish
