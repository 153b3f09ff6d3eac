# scraper_library(<name> <sources...>): the static library scraper_<name>
# (scraper::<name>), whose only public headers are those under include/;
# the headers beside its sources are its own. scraper_<name>_internal adds
# those, for the tests and benchmarks that check internals.
function(scraper_library name)
  set(target scraper_${name})
  add_library(${target} STATIC ${ARGN})
  add_library(scraper::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
           $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/internal>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${target}_internal INTERFACE)
  target_include_directories(${target}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target}_internal INTERFACE ${target})
endfunction()
