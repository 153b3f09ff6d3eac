# 32-bit ARM Linux with hardware floating point (armhf), little-endian,
# tests run under qemu-arm.
set(SCRAPER_TARGET_TRIPLET arm-linux-gnueabihf)
set(SCRAPER_TARGET_PROCESSOR arm)
set(SCRAPER_TARGET_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
