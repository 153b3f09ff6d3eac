# The platform's hardening, as distributions build their packages: stack
# protector, fortified C library calls, control-flow protection where the
# target has it, format-string checks, full RELRO and position-independent
# executables. Debug, sanitizer and test builds also check the C++ library's
# preconditions (bounds of operator[], front() of an empty container, ...);
# Release builds, which the benchmarks measure, do not.
include(CheckCXXCompilerFlag)

option(SCRAPER_HARDENING "Build with stack protector, fortified calls, full RELRO and PIE" ON)

set(scraper_assertions_default OFF)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR SCRAPER_SANITIZE
   OR (SCRAPER_BUILD_TESTS AND NOT CMAKE_BUILD_TYPE STREQUAL "Release"))
  set(scraper_assertions_default ON)
endif()
option(SCRAPER_GLIBCXX_ASSERTIONS "Check the C++ library's preconditions (-D_GLIBCXX_ASSERTIONS)"
       ${scraper_assertions_default})

if(SCRAPER_GLIBCXX_ASSERTIONS)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

if(SCRAPER_HARDENING)
  # -fPIE rather than CMake's position-independent property, which builds
  # the static libraries with -fPIC and so keeps their functions
  # interposable, out of reach of inlining.
  add_compile_options(-fPIE -fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
  # Fortified calls need optimisation; the sanitizers check those calls
  # themselves and are not combined with them.
  if(NOT SCRAPER_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  check_cxx_compiler_flag(-fcf-protection SCRAPER_HAS_CF_PROTECTION)
  if(SCRAPER_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
