#!/usr/bin/env bash
# Plants one call at a time in a scratch project with three layers and checks
# that vel_layer_link_check refuses exactly the calls that go up the layers.
#   test_link_check.sh PATH/TO/vel_link_check.cmake
set -uo pipefail
module=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# layer making the call | layer defining the function | expected
cases=(
  'core|toolkit|refused'
  'core|printing|refused'
  'toolkit|printing|refused'
  'core|core|allowed'
  'toolkit|core|allowed'
  'printing|toolkit|allowed'
)

cat >"$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(link_check_case CXX)
include($module)
foreach(layer IN ITEMS core toolkit printing)
  add_library(\${layer} OBJECT \${layer}.cpp)
  set_target_properties(\${layer} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endforeach()
vel_layer_link_check(check_core OBJECTS core)
vel_layer_link_check(check_toolkit OBJECTS core toolkit)
CMAKE

# Configured once; each case rewrites the sources and builds again.
for layer in core toolkit printing; do echo "int ${layer}_value() { return 1; }" >"$tree/$layer.cpp"; done
if ! cmake -S "$tree" -B "$tree/build" >/dev/null 2>&1; then
  echo "FAIL: the scratch project does not configure" >&2
  exit 1
fi

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r caller callee expected <<<"$c"
  for layer in core toolkit printing; do
    {
      echo "int ${layer}_value() { return 1; }"
      if [ "$layer" = "$caller" ]; then
        echo "int ${callee}_value();"
        echo "int ${layer}_calls() { return ${callee}_value(); }"
      fi
    } >"$tree/$layer.cpp"
  done
  if output=$(cmake --build "$tree/build" 2>&1); then got=allowed; else got=refused; fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $caller calling $callee was $got, expected $expected" >&2
    failures=$((failures + 1))
  elif [ "$got" = refused ] && [[ "$output" != *"undefined reference to \`${callee}_value()'"* ]]; then
    echo "FAIL: $caller -> $callee: the build does not name the call: $output" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} cases passed"
