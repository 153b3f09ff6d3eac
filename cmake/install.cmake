# `cmake --install`: the program and its man page, the four libraries with
# their public headers, a CMake package (find_package(scraper CONFIG)) and
# a pkg-config file.
include(CMakePackageConfigHelpers)

set(SCRAPER_LIBRARIES scraper_runtime scraper_tree scraper_html scraper_fetch)
set(SCRAPER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/scraper)

install(TARGETS scraper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/scraper.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS ${SCRAPER_LIBRARIES} EXPORT scraperTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(library ${SCRAPER_LIBRARIES})
  string(REPLACE "scraper_" "" lib ${library})
  install(DIRECTORY src/${lib}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()
install(DIRECTORY ${SCRAPER_GENERATED_INCLUDE}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT scraperTargets NAMESPACE scraper:: DESTINATION ${SCRAPER_CMAKE_DIR})
configure_package_config_file(cmake/scraperConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/scraperConfig.cmake INSTALL_DESTINATION ${SCRAPER_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/scraperConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/scraperConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/scraperConfigVersion.cmake DESTINATION ${SCRAPER_CMAKE_DIR})

# The file finds its prefix from where it lies, so any --prefix works.
set(SCRAPER_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SCRAPER_PC_TO_PREFIX /prefix/${SCRAPER_PC_DIR} /prefix)
configure_file(cmake/scraper.pc.in ${CMAKE_CURRENT_BINARY_DIR}/scraper.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/scraper.pc DESTINATION ${SCRAPER_PC_DIR})
