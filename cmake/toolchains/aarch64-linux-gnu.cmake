# 64-bit ARM Linux (arm64), little-endian, tests run under qemu-aarch64.
set(SCRAPER_TARGET_TRIPLET aarch64-linux-gnu)
set(SCRAPER_TARGET_PROCESSOR aarch64)
set(SCRAPER_TARGET_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
