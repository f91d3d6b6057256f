# Installing the suite: `cmake --install build [--prefix P]`, relocatable.
#
# The programs find libvelmoranth through a RUNPATH relative to $ORIGIN and the
# data folder as <folder of the executable>/../share/velmoranth, so an installed
# prefix can be moved and never reaches back into the build tree. Each program
# installs with one call beside its target, vel_install_program(<target>), which
# also installs its desktop entry and icon from desktop/.

include(GNUInstallDirs)

set(VEL_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velmoranth)
set(VEL_ICON_SIZES 16 24 32 48 64 128 256)
set(VEL_BUILD_ICON_DIR ${CMAKE_BINARY_DIR}/share/icons/hicolor)
# The library folder as the programs see it from bin/.
file(RELATIVE_PATH vel_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set(VEL_PROGRAM_INSTALL_RPATH "$ORIGIN/${vel_bin_to_lib}")

find_program(VEL_RSVG_CONVERT rsvg-convert REQUIRED)
add_custom_target(vel_desktop_icons ALL)

# velmoranth-<words> has the application identifier org.velmoranth.<Words>
# (velmoranth-codesets-manager: org.velmoranth.CodesetsManager), the name the
# desktop entry, the icon and the windows' class carry.
function(vel_program_application_id program out)
  string(REGEX REPLACE "^velmoranth-" "" rest ${program})
  string(REPLACE "-" ";" words ${rest})
  set(id "")
  foreach(word IN LISTS words)
    string(SUBSTRING ${word} 0 1 first)
    string(SUBSTRING ${word} 1 -1 others)
    string(TOUPPER ${first} first)
    string(APPEND id ${first}${others})
  endforeach()
  set(${out} org.velmoranth.${id} PARENT_SCOPE)
endfunction()

# The desktop entry's Exec names the program in the prefix given at install
# time, so its template is filled in by the install script itself.
set(VEL_DESKTOP_ENTRY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/vel_desktop_entry.cmake)

function(vel_install_program target)
  vel_program_application_id(${target} app_id)
  set(entry ${PROJECT_SOURCE_DIR}/desktop/${app_id}.desktop.in)
  set(icon ${PROJECT_SOURCE_DIR}/desktop/${app_id}.svg)
  if(NOT EXISTS ${entry} OR NOT EXISTS ${icon})
    message(FATAL_ERROR "${target} needs desktop/${app_id}.desktop.in and desktop/${app_id}.svg")
  endif()

  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${VEL_PROGRAM_INSTALL_RPATH}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(filled ${CMAKE_BINARY_DIR}/desktop/${app_id}.desktop)
  install(CODE "set(VEL_ENTRY_TEMPLATE \"${entry}\")
    set(VEL_ENTRY_OUTPUT \"${filled}\")
    set(VEL_ENTRY_PROGRAM \"${target}\")
    set(VEL_ENTRY_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    include(\"${VEL_DESKTOP_ENTRY_SCRIPT}\")")
  install(FILES ${filled} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The icon: its source, and rasterised at every size for desktops that want pixels.
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  set(pngs)
  foreach(size IN LISTS VEL_ICON_SIZES)
    set(folder ${VEL_BUILD_ICON_DIR}/${size}x${size}/apps)
    set(png ${folder}/${app_id}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${VEL_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon}
      DEPENDS ${icon}
      COMMENT "Rasterising the icon ${app_id} at ${size} pixels"
      VERBATIM)
    list(APPEND pngs ${png})
    install(FILES ${png}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(${target}_icons DEPENDS ${pngs})
  add_dependencies(vel_desktop_icons ${target}_icons)

  # The install tests expect exactly the programs that are built.
  set_property(GLOBAL APPEND PROPERTY VEL_INSTALLED_PROGRAMS "${target}:${app_id}")
endfunction()

# Object files open in the Editor from the file manager.
install(FILES ${PROJECT_SOURCE_DIR}/desktop/velmoranth.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
