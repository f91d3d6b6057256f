# Signing the shipped layouts.
#
# The private key that signs the suite's own layouts is a secret: it is never
# in the repository, never linked into a program and never printed. Give the
# build one from outside with -DVEL_LAYOUT_SIGNING_KEY=/path/to/private-key;
# without it the build makes a throwaway pair in <build>/layout-keys/, so the
# build tree trusts its own shipped layouts and nothing else. Either way the
# public half goes into the data folder, where the programs look for it.
#
# Each folder of data/layout-sources/ holds the entries of one shipped layout
# (layout.xml first); it becomes the signed package <data>/layouts/<folder>.layout.
#
# The signing is done by layout-key-tool (tools/).

set(VEL_LAYOUT_SIGNING_KEY "" CACHE FILEPATH
    "Private key (nettle canonical S-expression) that signs the shipped layouts; empty makes a throwaway pair")

set(VEL_LAYOUT_PUBLIC_KEY ${VEL_BUILD_DATA_DIR}/layout_public_key.sexp)
# Naming the tool's target in COMMAND builds it first without making a
# rebuilt tool redo the key.
if(VEL_LAYOUT_SIGNING_KEY)
  set(vel_layout_private_key ${VEL_LAYOUT_SIGNING_KEY})
  add_custom_command(OUTPUT ${VEL_LAYOUT_PUBLIC_KEY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEL_BUILD_DATA_DIR}
    COMMAND layout-key-tool public ${vel_layout_private_key} ${VEL_LAYOUT_PUBLIC_KEY}
    DEPENDS ${vel_layout_private_key}
    COMMENT "Installing the public key of the given layout signing key"
    VERBATIM)
else()
  set(vel_layout_private_key ${CMAKE_BINARY_DIR}/layout-keys/layout_private_key.sexp)
  add_custom_command(OUTPUT ${vel_layout_private_key} ${VEL_LAYOUT_PUBLIC_KEY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/layout-keys ${VEL_BUILD_DATA_DIR}
    COMMAND layout-key-tool generate ${vel_layout_private_key} ${VEL_LAYOUT_PUBLIC_KEY}
    COMMENT "Making a throwaway key pair for the shipped layouts"
    VERBATIM)
endif()

set(vel_layout_outputs ${VEL_LAYOUT_PUBLIC_KEY})
install(FILES ${VEL_LAYOUT_PUBLIC_KEY} DESTINATION ${VEL_INSTALL_DATA_DIR})
file(GLOB vel_layout_source_folders LIST_DIRECTORIES true CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/data/layout-sources/*)
foreach(folder IN LISTS vel_layout_source_folders)
  if(NOT IS_DIRECTORY ${folder})
    continue()
  endif()
  get_filename_component(name ${folder} NAME)
  file(GLOB_RECURSE entries CONFIGURE_DEPENDS ${folder}/*)
  set(package ${VEL_BUILD_DATA_DIR}/layouts/${name}.layout)
  add_custom_command(OUTPUT ${package}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEL_BUILD_DATA_DIR}/layouts
    COMMAND layout-key-tool pack ${vel_layout_private_key} ${package} ${folder}
    DEPENDS ${entries} ${vel_layout_private_key} ${VEL_LAYOUT_PUBLIC_KEY}
    COMMENT "Signing the shipped layout ${name}"
    VERBATIM)
  list(APPEND vel_layout_outputs ${package})
  install(FILES ${package} DESTINATION ${VEL_INSTALL_DATA_DIR}/layouts)
endforeach()
add_custom_target(vel_shipped_layouts ALL DEPENDS ${vel_layout_outputs})
