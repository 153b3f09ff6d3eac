# Shared part of the cross toolchain files: Debian's g++-<triplet> cross
# compiler, the C library it ships under /usr/<triplet>, and the target's
# OpenSSL and GoogleTest from either
#   - a private sysroot of the target's Debian packages unpacked with
#     `dpkg -x` (what scripts/cross-test makes), given as SCRAPER_TARGET_SYSROOT
#     (cache variable or environment variable), or
#   - the machine's multiarch directories (`apt-get install libssl-dev:<arch>`),
#     when SCRAPER_TARGET_SYSROOT is not set.
# Tests run through qemu-user: CTest prefixes every test command with
# CMAKE_CROSSCOMPILING_EMULATOR.
#
# The including file sets SCRAPER_TARGET_TRIPLET, SCRAPER_TARGET_PROCESSOR and
# SCRAPER_TARGET_QEMU.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SCRAPER_TARGET_PROCESSOR})
set(CMAKE_CXX_COMPILER ${SCRAPER_TARGET_TRIPLET}-g++)
set(CMAKE_C_COMPILER ${SCRAPER_TARGET_TRIPLET}-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE ${SCRAPER_TARGET_TRIPLET})

if(NOT SCRAPER_TARGET_SYSROOT AND DEFINED ENV{SCRAPER_TARGET_SYSROOT})
  set(SCRAPER_TARGET_SYSROOT "$ENV{SCRAPER_TARGET_SYSROOT}")
endif()
set(SCRAPER_TARGET_SYSROOT "${SCRAPER_TARGET_SYSROOT}" CACHE PATH
    "Directory the target's libssl-dev, libssl3 and libgtest-dev were unpacked into (empty: multiarch)")
# try_compile projects read this file again and need the same answer.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SCRAPER_TARGET_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${SCRAPER_TARGET_TRIPLET})
if(SCRAPER_TARGET_SYSROOT)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${SCRAPER_TARGET_SYSROOT})
  # Debian keeps OpenSSL's configuration headers in the triplet's directory.
  include_directories(SYSTEM ${SCRAPER_TARGET_SYSROOT}/usr/include/${SCRAPER_TARGET_TRIPLET})
else()
  list(APPEND CMAKE_FIND_ROOT_PATH /)
  include_directories(SYSTEM /usr/include/${SCRAPER_TARGET_TRIPLET})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's dynamic loader and C library come from the cross compiler's
# own directory; the sysroot's libssl.so.3 is found through the build RPATH.
set(CMAKE_CROSSCOMPILING_EMULATOR ${SCRAPER_TARGET_QEMU} -L /usr/${SCRAPER_TARGET_TRIPLET})
