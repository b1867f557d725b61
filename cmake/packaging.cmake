# Installing the two programs, and the Debian package that carries them
# (`cpack -G DEB`, see scripts/package). The manual pages and shell
# completions add their own install rules next to where they are generated.
include(GNUInstallDirs)

install(TARGETS drovan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS drovan-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# What every Debian package carries in its documentation folder. The
# changelog's newest entry must name the project's version (check-package
# holds it to that), so a release cannot forget its entry.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  VERBATIM)
add_custom_target(drovan_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Everything the package holds, and nothing of the tests: what
# `scripts/build --programs` builds.
add_custom_target(programs)
add_dependencies(programs drovan drovan-server drovan_debian_changelog)
if(TARGET drovan_manual_pages)
  add_dependencies(programs drovan_docs_files drovan_manual_pages)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drovan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Drovan developers <dev@drovan.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Drovan static site hosting service")
set(CPACK_PACKAGE_DESCRIPTION
  "drovan deploys a directory as a static website, lists, rolls back and tears\n"
  "down projects, connects custom domains and updates itself. drovan-server is a\n"
  "self-contained Drovan service for one machine to run it against.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link are found by dpkg-shlibdeps (dpkg-dev).
# libcurl is opened by name on the first request, so no scan can see it;
# the client needs 7.85 or newer (protocol lists as text).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
include(CPack)

# The package is built, unpacked into a staging root and its programs run.
if(DROVAN_TESTS)
  add_test(NAME debian_package
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-package ${CMAKE_BINARY_DIR})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 300)
endif()
