#!/usr/bin/env bash
# Plants one include at a time in a scratch tree and checks that
# scripts/check-includes refuses exactly the ones that break the layering,
# naming the file and line.
#   test_check_includes.sh PATH/TO/check-includes
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# file | include line | expected (refused or allowed)
cases=(
  'core/a.h|#include "toolkit/gui_util.h"|refused'
  'core/a.cpp|#include "printing/painter.h"|refused'
  'core/a.cpp|#include <gtk/gtk.h>|refused'
  'core/a.cpp|  #  include <gdk/gdkkeysyms.h>|refused'
  'core/a.cpp|#include "../toolkit/gui_util.h"|refused'
  'core/a.cpp|#include "editor/main_window.h"|refused'
  'toolkit/a.cpp|#include "printing/painter.h"|refused'
  'toolkit/a.cpp|#include "organiser/list.h"|refused'
  'printing/korrin/a.cpp|#include "managers/templates/window.h"|refused'
  'core/a.cpp|#include "core/error.h"|allowed'
  'core/a.cpp|#include <gdk-pixbuf/gdk-pixbuf.h>|allowed'
  'core/a.cpp|// #include "toolkit/gui_util.h" would loop|allowed'
  'toolkit/a.cpp|#include <gtk/gtk.h>|allowed'
  'toolkit/a.cpp|#include "core/view.h"|allowed'
  'printing/a.cpp|#include "toolkit/gui_util.h"|allowed'
  'editor/a.cpp|#include "organiser/list.h"|allowed'
)

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  rm -rf "${tree:?}"/*
  mkdir -p "$tree/$(dirname "$file")"
  printf '#pragma once\n%s\n' "$line" >"$tree/$file"
  if output=$("$check" "$tree" 2>&1); then got=allowed; else got=refused; fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $file: '$line' was $got, expected $expected" >&2
    failures=$((failures + 1))
  elif [ "$got" = refused ] && [[ "$output" != *"$file:2:"* ]]; then
    echo "FAIL: $file: the report does not name line 2: $output" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} cases passed"
