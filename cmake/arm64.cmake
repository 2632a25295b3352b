# 64-bit ARM (a Raspberry Pi running a 64-bit system).
set(ZENTRO_TRIPLET aarch64-linux-gnu)
set(ZENTRO_PROCESSOR aarch64)
set(ZENTRO_QEMU qemu-aarch64)
set(ZENTRO_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
