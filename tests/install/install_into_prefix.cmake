# A fresh install of the build into PREFIX (staged below DESTDIR when given),
# for the install tests. The build's install_manifest.txt belongs to the
# user's own install, so the tests' installs leave it as it was.
set(manifest ${BUILD_DIR}/install_manifest.txt)
set(kept ${BUILD_DIR}/install_manifest.txt.kept-by-tests)
file(REMOVE_RECURSE ${DESTDIR}${PREFIX})
if(EXISTS ${manifest})
  file(RENAME ${manifest} ${kept})
endif()
set(ENV{DESTDIR} "${DESTDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE result)
file(REMOVE ${manifest})
if(EXISTS ${kept})
  file(RENAME ${kept} ${manifest})
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
