# 32-bit ARM with hardware floating point (a Raspberry Pi running a 32-bit
# system). 64-bit file offsets and time: readdir on a 64-bit kernel's file
# system fails with EOVERFLOW without them, and time_t outlives 2038.
set(ZENTRO_TRIPLET arm-linux-gnueabihf)
set(ZENTRO_PROCESSOR arm)
set(ZENTRO_QEMU qemu-arm)
set(ZENTRO_DEB_ARCH armhf)
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
