# Writes the MD5 digests of the bundled font copies as a C++ table, so that no
# digest is typed by hand. Run at build time with FONTS_DIR, NAMES (a list)
# and OUTPUT.
set(body "")
foreach(name IN LISTS NAMES)
  file(MD5 ${FONTS_DIR}/${name} digest)
  string(TOLOWER ${digest} digest)
  string(APPEND body "    {\"${name}\", \"${digest}\"},\n")
endforeach()
list(LENGTH NAMES count)
file(WRITE ${OUTPUT}.new "// Generated from the bundled font files at build time; do not edit.
#include \"printing/printout_painter_private.h\"

const PrintoutPainterBundledFont vel_printout_painter_bundled_fonts[] = {
${body}};
const size_t vel_printout_painter_bundled_font_count = ${count};
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
