# Run by `cmake --install`: fills in a desktop entry's Exec with the program as
# installed in this prefix (CMAKE_INSTALL_PREFIX is the one given to the
# install, not the one configured). DESTDIR stages the files but is no part of
# the path the desktop starts.
#   VEL_ENTRY_TEMPLATE  desktop/<id>.desktop.in, with @VEL_EXEC@
#   VEL_ENTRY_OUTPUT    the filled entry that the install rule copies
#   VEL_ENTRY_PROGRAM   the executable's name
#   VEL_ENTRY_BINDIR    its folder, relative to the prefix or absolute
if(IS_ABSOLUTE "${VEL_ENTRY_BINDIR}")
  set(exe "${VEL_ENTRY_BINDIR}/${VEL_ENTRY_PROGRAM}")
else()
  set(exe "${CMAKE_INSTALL_PREFIX}/${VEL_ENTRY_BINDIR}/${VEL_ENTRY_PROGRAM}")
endif()
# An Exec argument with reserved characters is quoted, its quote, backquote,
# dollar and backslash escaped; every backslash is doubled once more for the
# entry's string value, and a percent sign is a field code unless doubled.
if(exe MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`=%]")
  string(REPLACE "\\" "\\\\\\\\" exe "${exe}")
  string(REPLACE "\"" "\\\\\"" exe "${exe}")
  string(REPLACE "`" "\\\\`" exe "${exe}")
  string(REPLACE "$" "\\\\$" exe "${exe}")
  set(exe "\"${exe}\"")
endif()
string(REPLACE "%" "%%" exe "${exe}")
set(VEL_EXEC "${exe}")
configure_file("${VEL_ENTRY_TEMPLATE}" "${VEL_ENTRY_OUTPUT}" @ONLY)
