# scraper_library(<name> <sources...>): the static library scraper_<name>
# (scraper::<name>), whose only public headers are those under include/;
# the headers beside its sources are its own, and those under internal/ are
# the seams between our own libraries, on the include path of our targets
# only. scraper_<name>_internal adds the headers beside the sources, for the
# tests and benchmarks that check internals.
#
# The program, the tests and the benchmarks link scraper_<name>, built like
# the program (-fPIE, see hardening.cmake). What is installed is a second
# copy, scraper_<name>_pic, built from the same sources with -fPIC so that
# users can link it into shared objects as well as programs; it takes the
# sources, options and links the library has at the end of its CMakeLists,
# with each link to another scraper library turned into one to that
# library's copy. The copies are built only when SCRAPER_INSTALL_LIBRARIES
# is on.
include(CheckCXXCompilerFlag)

set(scraper_install_default ON)
if(SCRAPER_BUILD_FUZZ)
  set(scraper_install_default OFF)
endif()
option(SCRAPER_INSTALL_LIBRARIES
       "Build position-independent copies of the libraries and install them with their package files"
       ${scraper_install_default})

# Without semantic interposition the copies inline and call their own
# functions directly, as the program's libraries do; nobody replaces a
# function of ours by defining it in another shared object.
check_cxx_compiler_flag(-fno-semantic-interposition SCRAPER_HAS_NO_SEMANTIC_INTERPOSITION)

# The libraries in the order they were defined, which is dependency order.
set_property(GLOBAL PROPERTY SCRAPER_LIBRARIES "")

function(scraper_library name)
  set(target scraper_${name})
  add_library(${target} STATIC ${ARGN})
  add_library(scraper::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
           $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/internal>
           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/internal>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${target}_internal INTERFACE)
  target_include_directories(${target}_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target}_internal INTERFACE ${target})
  set_property(GLOBAL APPEND PROPERTY SCRAPER_LIBRARIES ${name})
  if(SCRAPER_INSTALL_LIBRARIES)
    # A deferred call expands its arguments when it runs: pass the name as text.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]]
                                              CALL scraper_library_pic_copy [[${name}]])")
  endif()
endfunction()

# `items` with every scraper library (scraper_<lib> or scraper::<lib>, also
# inside $<LINK_ONLY:...>) replaced by its position-independent copy.
function(scraper_pic_links out)
  get_property(libraries GLOBAL PROPERTY SCRAPER_LIBRARIES)
  list(JOIN libraries "|" alternatives)
  set(result "")
  foreach(item IN LISTS ARGN)
    set(wrapped OFF)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(wrapped ON)
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item MATCHES "^scraper(_|::)(${alternatives})$")
      set(item scraper_${CMAKE_MATCH_2}_pic)
    endif()
    if(wrapped)
      set(item "$<LINK_ONLY:${item}>")
    endif()
    list(APPEND result "${item}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(scraper_library_pic_copy name)
  set(target scraper_${name})
  set(copy ${target}_pic)
  get_target_property(sources ${target} SOURCES)
  add_library(${copy} STATIC ${sources})
  set_target_properties(${copy} PROPERTIES
    EXPORT_NAME ${name}
    OUTPUT_NAME ${target}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/pic
    POSITION_INDEPENDENT_CODE ON)
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES
                   COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_OPTIONS COMPILE_FEATURES INTERFACE_COMPILE_FEATURES)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # -fPIC in place of the program's -fPIE.
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -fPIE)
    set_property(TARGET ${copy} PROPERTY COMPILE_OPTIONS "${options}")
  endif()
  if(SCRAPER_HAS_NO_SEMANTIC_INTERPOSITION)
    target_compile_options(${copy} PRIVATE -fno-semantic-interposition)
  endif()
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      scraper_pic_links(value ${value})
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
endfunction()
