# Builds the resources archive (cmake -P): rasterises the icon sources at the
# sizes the programs draw them with rsvg-convert, then packs them with every
# file of resources/ into one deflated ZIP and its C++ byte array.
#
#   cmake -DSOURCE_DIR=<repo> -DOUTPUT_DIR=<dir> -DRSVG_CONVERT=<path>
#         -DPACKER=<pack-resources> [-DCOMPARE_WITH=<zip>] -P build_resources.cmake
#
# With COMPARE_WITH the fresh archive must equal that one byte for byte: the
# check that a second build packs the same archive.

# entry name:width:height:source relative to SOURCE_DIR
set(vel_resource_icons
  checkbox_off.png:11:11:resources/checkbox_off.svg
  checkbox_on.png:11:11:resources/checkbox_on.svg
  text_tab_menu.png:13:13:resources-src/text_tab_menu.svg
  menu.png:18:18:resources-src/menu.svg
  positive.png:16:16:resources-src/positive.svg
  settings.png:16:16:resources-src/settings.svg
  add_mark.png:16:16:resources-src/add_mark.svg
  add_closeup.png:16:16:resources-src/add_closeup.svg
  zoom_in.png:24:24:resources-src/zoom_in.svg
  zoom_out.png:24:24:resources-src/zoom_out.svg
  zoom_to_window.png:24:24:resources-src/zoom_to_window.svg
  teleport.png:24:24:resources-src/teleport.svg
  show_view_summary.png:24:24:resources-src/show_view_summary.svg
  snapshot.png:24:24:resources-src/snapshot.svg
  add_object_file.png:16:16:resources-src/add_object_file.svg
  open_object_file.png:16:16:resources-src/open_object_file.svg
  peek_at_object_file.png:16:16:resources-src/peek_at_object_file.svg
  delete_object_file.png:16:16:resources-src/delete_object_file.svg
  archive.png:16:16:resources-src/archive.svg
  print.png:16:16:resources-src/print.svg
  save.png:16:16:resources-src/save.svg
  about.png:16:16:resources-src/about.svg
  start_window_logo.png:774:124:resources-src/start_window_logo.svg
)

foreach(var IN ITEMS SOURCE_DIR OUTPUT_DIR RSVG_CONVERT PACKER)
  if(NOT ${var})
    message(FATAL_ERROR "build_resources.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR}/raster)
file(MAKE_DIRECTORY ${OUTPUT_DIR}/raster)
set(entry_args)
foreach(icon IN LISTS vel_resource_icons)
  string(REPLACE ":" ";" fields "${icon}")
  list(GET fields 0 name)
  list(GET fields 1 width)
  list(GET fields 2 height)
  list(GET fields 3 source)
  set(png ${OUTPUT_DIR}/raster/${name})
  execute_process(
    COMMAND ${RSVG_CONVERT} --width=${width} --height=${height} --format=png
            --output=${png} ${SOURCE_DIR}/${source}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "rsvg-convert failed on ${source}")
  endif()
  list(APPEND entry_args ${name}=${png})
endforeach()

file(GLOB verbatim LIST_DIRECTORIES false ${SOURCE_DIR}/resources/*)
foreach(path IN LISTS verbatim)
  get_filename_component(name ${path} NAME)
  if(NOT name MATCHES "^\\.")
    list(APPEND entry_args ${name}=${path})
  endif()
endforeach()

execute_process(
  COMMAND ${PACKER} ${OUTPUT_DIR}/resources.zip ${OUTPUT_DIR}/resources_archive.cpp ${entry_args}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing the resources failed")
endif()

if(COMPARE_WITH)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMPARE_WITH}
                          ${OUTPUT_DIR}/resources.zip RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "a second build packed a different archive than ${COMPARE_WITH}")
  endif()
  message(STATUS "the second build packed the same archive")
endif()
