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
  # A packager's own flags (CXXFLAGS with CPPFLAGS folded in, LDFLAGS: those
  # of dpkg-buildflags, say) choose first: a setting they make is neither
  # repeated nor contradicted here, only what they leave out is added.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" scraper_build_type)
  set(scraper_given_compile " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${scraper_build_type}} ")
  set(scraper_given_link " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${scraper_build_type}} ")
  # scraper_harden(COMPILE|LINK <regex> <options...>): the options, unless
  # the given compile or link flags match the regex.
  function(scraper_harden kind pattern)
    if(kind STREQUAL "LINK" AND NOT scraper_given_link MATCHES "${pattern}")
      add_link_options(${ARGN})
    elseif(kind STREQUAL "COMPILE" AND NOT scraper_given_compile MATCHES "${pattern}")
      add_compile_options(${ARGN})
    endif()
  endfunction()

  # -fPIE rather than CMake's position-independent property, which builds
  # the static libraries with -fPIC and so keeps their functions
  # interposable, out of reach of inlining.
  scraper_harden(COMPILE " -f(no-)?(pie|PIE) " -fPIE)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")
  scraper_harden(COMPILE " -f(no-)?stack-protector" -fstack-protector-strong)
  scraper_harden(COMPILE " -W(no-)?format[ =]" -Wformat)
  scraper_harden(COMPILE "error=format-security" -Werror=format-security)
  # Fortified calls need optimisation; the sanitizers check those calls
  # themselves and are not combined with them.
  if(NOT SCRAPER_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    scraper_harden(COMPILE "_FORTIFY_SOURCE" -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  check_cxx_compiler_flag(-fcf-protection SCRAPER_HAS_CF_PROTECTION)
  if(SCRAPER_HAS_CF_PROTECTION)
    scraper_harden(COMPILE " -f(no-)?cf-protection" -fcf-protection)
  endif()
  scraper_harden(LINK "-z[, ]*(no)?relro" -Wl,-z,relro)
  scraper_harden(LINK "-z[, ]*(now|lazy)" -Wl,-z,now)
endif()
