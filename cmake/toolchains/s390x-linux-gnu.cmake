# 64-bit IBM Z Linux (s390x), big-endian, tests run under qemu-s390x.
set(SCRAPER_TARGET_TRIPLET s390x-linux-gnu)
set(SCRAPER_TARGET_PROCESSOR s390x)
set(SCRAPER_TARGET_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
