# The lower layers linked alone: a shared library of their objects that may
# leave no symbol undefined. A call from core or toolkit up into printing or a
# program resolves inside libvelmoranth and would go unnoticed there; here it
# fails the build. The include check catches the #include; this catches a
# declaration written by hand.
#
#   vel_layer_link_check(NAME OBJECTS lib... [LIBRARIES lib...])
function(vel_layer_link_check name)
  cmake_parse_arguments(arg "" "" "OBJECTS;LIBRARIES" ${ARGN})
  set(objects)
  foreach(library IN LISTS arg_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  add_library(${name} SHARED ${objects})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()
