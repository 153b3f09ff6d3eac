# `cmake --install`: the program, its man page and its bash completion; with
# SCRAPER_INSTALL_LIBRARIES also the position-independent copies of the four
# libraries with their public headers, one CMake export file and one
# pkg-config file per library, a CMake package that loads them by component
# (find_package(scraper CONFIG COMPONENTS ...)) and scraper.pc for all four.
install(TARGETS scraper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/scraper.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES doc/scraper.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME scraper)

if(NOT SCRAPER_INSTALL_LIBRARIES)
  return()
endif()

include(CMakePackageConfigHelpers)

set(SCRAPER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/scraper)
set(SCRAPER_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The .pc files find their prefix from where they lie, so any --prefix works.
file(RELATIVE_PATH SCRAPER_PC_TO_PREFIX /prefix/${SCRAPER_PC_DIR} /prefix)

set(scraper_pc_summary_runtime "Errors, the call-frame chain and the process-level helpers of the scraper libraries")
set(scraper_pc_summary_tree "Element tree, attribute table, tree search and text form of the scraper libraries")
set(scraper_pc_summary_html "Lenient HTML reader of the scraper libraries, producing an element tree")
set(scraper_pc_summary_fetch "HTTP/1.1 client with TLS of the scraper libraries")

# What a link to a package outside this project becomes: the package the
# CMake config finds for it, and its pkg-config name.
set(scraper_external_OpenSSL::SSL_package "OpenSSL 3.0")
set(scraper_external_OpenSSL::SSL_pc "libssl >= 3.0")
set(scraper_external_OpenSSL::Crypto_package "OpenSSL 3.0")
set(scraper_external_OpenSSL::Crypto_pc "libcrypto >= 3.0")

# Every library's requirements come from its links (src/<lib>/CMakeLists.txt):
# another scraper library becomes a pkg-config requirement and a component
# it brings along; a known outside package becomes a pkg-config requirement
# and a find_dependency in the CMake config.
get_property(scraper_libraries GLOBAL PROPERTY SCRAPER_LIBRARIES)
set(SCRAPER_COMPONENT_TABLE "set(_scraper_components ${scraper_libraries})\n")
foreach(lib IN LISTS scraper_libraries)
  install(TARGETS scraper_${lib}_pic EXPORT scraper-${lib}-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY src/${lib}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT scraper-${lib}-targets NAMESPACE scraper:: DESTINATION ${SCRAPER_CMAKE_DIR})

  get_target_property(links scraper_${lib}_pic INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  set(pc_requires "")
  set(uses "")
  set(packages "")
  foreach(link IN LISTS links)
    if(link MATCHES "^scraper_(.+)_pic$")
      list(APPEND pc_requires "scraper-${CMAKE_MATCH_1} = ${PROJECT_VERSION}")
      list(APPEND uses ${CMAKE_MATCH_1})
    elseif(DEFINED scraper_external_${link}_pc)
      list(APPEND pc_requires "${scraper_external_${link}_pc}")
      list(APPEND packages "${scraper_external_${link}_package}")
    else()
      message(FATAL_ERROR "scraper_${lib} links ${link}, which install.cmake cannot name "
                          "in its pkg-config and CMake files")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  string(APPEND SCRAPER_COMPONENT_TABLE
         "set(_scraper_uses_${lib} ${uses})\nset(_scraper_packages_${lib} \"${packages}\")\n")

  # Static libraries carry no record of what they need, so what a library
  # builds on is in Requires, not Requires.private: `pkg-config --libs`
  # then names all of it without --static.
  list(JOIN pc_requires ", " SCRAPER_PC_REQUIRES)
  set(SCRAPER_PC_NAME scraper-${lib})
  set(SCRAPER_PC_SUMMARY "${scraper_pc_summary_${lib}}")
  set(SCRAPER_PC_LIBS "-L\${libdir} -lscraper_${lib}")
  configure_file(cmake/scraper-library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/scraper-${lib}.pc @ONLY)
endforeach()

# scraper.pc: all four libraries.
set(SCRAPER_PC_NAME scraper)
set(SCRAPER_PC_SUMMARY "HTML reader, element tree and HTTP/1.1 client of the scraper program")
set(SCRAPER_PC_REQUIRES "scraper-html = ${PROJECT_VERSION}, scraper-fetch = ${PROJECT_VERSION}")
set(SCRAPER_PC_LIBS "")
configure_file(cmake/scraper-library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/scraper.pc @ONLY)
install(DIRECTORY ${PROJECT_BINARY_DIR}/pkgconfig/ DESTINATION ${SCRAPER_PC_DIR})

configure_package_config_file(cmake/scraperConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/scraperConfig.cmake INSTALL_DESTINATION ${SCRAPER_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/scraperConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/scraperConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/scraperConfigVersion.cmake DESTINATION ${SCRAPER_CMAKE_DIR})
