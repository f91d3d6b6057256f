#!/usr/bin/env bash
# Checks an installed prefix: exactly the expected files, desktop entries that
# validate and start this prefix's programs, icons at every size, programs that
# find their library relative to themselves, and no path into the build tree.
# Then stages a second install through DESTDIR into a prefix with a space.
#   check_installed_tree.sh CONFIG   (written by tests/install/CMakeLists.txt)
set -uo pipefail
# shellcheck source=/dev/null
source "$1"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# "WxH" from a PNG's header, or "not a PNG", in $size_found.
png_size() {
  local bytes
  bytes=$(od -An -tx1 -N24 -w24 "$1" 2>/dev/null)
  bytes=${bytes// /}
  if [ "${bytes:0:16}" != 89504e470d0a1a0a ] || [ "${bytes:24:8}" != 49484452 ]; then
    size_found="not a PNG"
  else
    size_found="$((16#${bytes:32:8}))x$((16#${bytes:40:8}))"
  fi
}

# The keys of a desktop entry's lines, in the array $entry.
read_entry() {
  local line key
  entry=()
  while IFS= read -r line; do
    if [[ $line == *=* ]]; then
      key=${line%%=*}
      entry[$key]=${line#*=}
    fi
  done <"$1"
}
declare -A entry

expected_files() {
  local p id size file
  for p in "${PROGRAMS[@]}"; do
    id=${p#*:}
    echo "$BINDIR/${p%%:*}"
    echo "$DATADIR/applications/$id.desktop"
    echo "$DATADIR/icons/hicolor/scalable/apps/$id.svg"
    for size in "${ICON_SIZES[@]}"; do
      echo "$DATADIR/icons/hicolor/${size}x${size}/apps/$id.png"
    done
  done
  for file in "${LIBRARY_FILES[@]}"; do echo "$LIBDIR/$file"; done
  for file in "${HELPERS[@]}"; do echo "$LIBEXECDIR/$file"; done
  echo "$DATADIR/mime/packages/velmoranth.xml"
  # The data folder is the tree the build makes, with the fonts' licences.
  (cd "$BUILD_DATA_DIR" && find . \( -type f -o -type l \) | sed "s|^\./|$DATADIR/velmoranth/|")
  for p in "${FONT_PACKAGES[@]}"; do echo "$DATADIR/velmoranth/fonts/$p.copyright"; done
}

installed_files() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||')
}

# Checks the entries of a prefix whose programs are meant to run from `runs_from`.
check_entries() {
  local root=$1 runs_from=$2 p name id file exec_line icon size size_found
  local entries=("$root/$DATADIR/applications/"*.desktop)
  desktop-file-validate "${entries[@]}" >&2 || fail "entries of $root do not validate"
  for p in "${PROGRAMS[@]}"; do
    name=${p%%:*}
    id=${p#*:}
    file=$root/$DATADIR/applications/$id.desktop
    [ -f "$file" ] || continue  # reported as missing already
    read_entry "$file"
    exec_line=${entry[Exec]-}
    local expected_exec=$runs_from/$BINDIR/$name
    if [[ $runs_from == *" "* ]]; then
      expected_exec="\"$expected_exec\""
    fi
    [ "$name" = velmoranth-editor ] && expected_exec="$expected_exec %f"
    [ "$exec_line" = "$expected_exec" ] || fail "$id: Exec=$exec_line, expected $expected_exec"
    [ -x "$root/$BINDIR/$name" ] || fail "$id: $BINDIR/$name is not an executable of the prefix"
    icon=${entry[Icon]-}
    [ "$icon" = "$id" ] || fail "$id: Icon=$icon"
    [ "${entry[StartupWMClass]-}" = "$id" ] || fail "$id: StartupWMClass=${entry[StartupWMClass]-}"
    [ -s "$root/$DATADIR/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$id: no SVG icon"
    for size in "${ICON_SIZES[@]}"; do
      png_size "$root/$DATADIR/icons/hicolor/${size}x${size}/apps/$icon.png"
      [ "$size_found" = "${size}x${size}" ] || fail "$id: the icon of $size pixels is $size_found"
    done
  done
}

# --- The installed prefix
diff <(expected_files | sort) <(installed_files "$PREFIX" | sort) >&2 ||
  fail "the installed files differ from the expected ones (< missing, > not expected)"

check_entries "$PREFIX" "$PREFIX"
grep -q '^MimeType=application/x-velmoranth-object-file;$' \
  "$PREFIX/$DATADIR/applications/org.velmoranth.Editor.desktop" ||
  fail "the Editor's entry does not declare the object-file type"
mime=$(mktemp -d)
mkdir -p "$mime/packages"
cp "$PREFIX/$DATADIR/mime/packages/velmoranth.xml" "$mime/packages/"
update-mime-database "$mime" >/dev/null 2>&1 || fail "the MIME package does not load"
grep -q '^application/x-velmoranth-object-file:\*\.velmoranth$' "$mime/globs" ||
  fail "the MIME package does not give *.velmoranth its type"
rm -rf "$mime"

# The programs find the library beside their folder, wherever the prefix lies.
soname=$(readelf -d "$PREFIX/$LIBDIR/${LIBRARY_FILES[0]}" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "${LIBRARY_FILES[0]}" ] || fail "the library's SONAME is '$soname'"
for p in "${PROGRAMS[@]}"; do
  exe=$PREFIX/$BINDIR/${p%%:*}
  [ -f "$exe" ] || continue
  dynamic=$(readelf -d "$exe")
  runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  [ "$runpath" = "$RUNPATH" ] || fail "${p%%:*}: RUNPATH '$runpath', expected '$RUNPATH'"
  grep -q '(RPATH)' <<<"$dynamic" && fail "${p%%:*}: has an RPATH besides"
  grep -q "(NEEDED).*\[$soname\]" <<<"$dynamic" || fail "${p%%:*}: does not need $soname"
done
readelf -d "$PREFIX/$LIBDIR/${LIBRARY_FILES[0]}" | grep -q 'R.*PATH' &&
  fail "the library carries a search path"

# The helpers lie where the programs look for them, and need nothing of the suite.
for helper in "${HELPERS[@]}"; do
  exe=$PREFIX/$BINDIR/$HELPER_FROM_BIN/$helper
  [ -x "$exe" ] || fail "$helper: not an executable at $BINDIR/$HELPER_FROM_BIN"
  [ -f "$exe" ] || continue
  dynamic=$(readelf -d "$exe")
  grep -q 'R.*PATH' <<<"$dynamic" && fail "$helper: carries a search path"
  grep -q "(NEEDED).*\[$soname\]" <<<"$dynamic" && fail "$helper: needs $soname"
done

# No build-tree path in the entries, MIME and data files, nor in the
# programs' and the library's data (their debug information may name it).
# The test's prefix lies in the build tree itself, so its own name does not count.
while IFS= read -r file; do
  sed "s|$PREFIX||g" "$file" | grep -qF "$BUILD_DIR" && fail "$file names the build tree"
done < <(grep -rlF "$BUILD_DIR" "$PREFIX/$DATADIR")
for elf in "$PREFIX/$BINDIR"/* "$PREFIX/$LIBDIR"/* "$PREFIX/$LIBEXECDIR"/*; do
  [ -L "$elf" ] && continue
  for section in .rodata .dynstr .data; do
    readelf -p "$section" "$elf" 2>/dev/null | grep -qF "$BUILD_DIR" &&
      fail "$elf names the build tree in $section"
  done
done

# Never a private key: the build's own throwaway key above all.
if [ -f "$PRIVATE_KEY" ]; then
  key_size=$(stat -c %s "$PRIVATE_KEY")
  while IFS= read -r -d '' file; do
    cmp -s "$file" "$PRIVATE_KEY" && fail "$file is the private signing key"
  done < <(find "$PREFIX" -type f -size "${key_size}c" -print0)
fi

# --- Staged for a package: DESTDIR holds the files, the prefix is where they will run.
stage=$(mktemp -d)
staged_prefix="/opt/Velmoranth Suite"
if "$CMAKE" "-DPREFIX=$staged_prefix" "-DDESTDIR=$stage" "-DBUILD_DIR=$BUILD_DIR" -P "$INSTALL_SCRIPT"; then
  [ "$(cd "$stage" && find . -mindepth 1 -maxdepth 1)" = "./opt" ] ||
    fail "the staged install wrote outside its prefix"
  diff <(installed_files "$PREFIX" | sort) <(installed_files "$stage$staged_prefix" | sort) >&2 ||
    fail "the staged install differs from the installed prefix"
  check_entries "$stage$staged_prefix" "$staged_prefix"
  grep -rlF "$stage" "$stage$staged_prefix/$DATADIR" >&2 && fail "the files above name the staging folder"
else
  fail "the staged install failed"
fi
rm -rf "$stage"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "the installed tree of ${#PROGRAMS[@]} programs is complete and relocatable"
