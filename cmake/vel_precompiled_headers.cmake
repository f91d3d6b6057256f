# Precompiled headers: most of a build's time went into parsing the same
# standard, GLib, GTK and googletest headers in every source file. They only
# speed the build up: each source still includes what it uses, and
# -DVEL_PRECOMPILE_HEADERS=OFF builds without them to show a missing include.
option(VEL_PRECOMPILE_HEADERS "Precompile the common system headers" ON)

set(VEL_PCH_STANDARD
  <algorithm> <cstdint> <cstdio> <cstring> <functional> <map> <memory> <optional> <string>
  <string_view> <utility> <vector>)
set(VEL_PCH_GLIB <glib.h> <glib-object.h> <gio/gio.h> <cairo.h>)

# vel_precompile_headers(TARGET [GTK] [TESTS])
# GLib and cairo for every target, GTK for those that may use it (core never
# sees GTK), and the standard library with googletest for test programs.
# Optimised code built by GCC keeps the standard library out: with it
# precompiled, GCC 12 reports its false array-bounds warnings inside std::string.
function(vel_precompile_headers target)
  if(NOT VEL_PRECOMPILE_HEADERS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "GTK;TESTS" "" "")
  set(headers ${VEL_PCH_GLIB})
  # Clang 14 mistakes va_list in a source that includes the standard library
  # after a precompiled GLib: with clang the standard library comes first.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(PREPEND headers ${VEL_PCH_STANDARD} <cstdarg> <locale> <sstream>)
  endif()
  if(arg_GTK)
    list(APPEND headers <gtk/gtk.h>)
  endif()
  if(arg_TESTS)
    list(APPEND headers ${VEL_PCH_STANDARD} <gtest/gtest.h>)
  endif()
  list(REMOVE_DUPLICATES headers)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
