# Cross-compiling with Debian's cross compilers and the target architecture's
# multiarch libraries (libedit-dev:ARCH, libgtest-dev:ARCH). Included by the
# per-architecture files, which set ZENTRO_TRIPLET, ZENTRO_QEMU and
# ZENTRO_DEB_ARCH. Programs of the build (the example firmware generator,
# the tests) run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZENTRO_PROCESSOR})
set(CMAKE_CXX_COMPILER ${ZENTRO_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZENTRO_TRIPLET})
# The target's loader and libraries are multiarch ones, where its programs
# look for them: no -L sysroot (with it, qemu-user 7.2 leaves a forked child
# of the tests spinning before its exec).
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTRO_QEMU})
# Headers and libraries of the target only: /usr/include and
# /usr/lib/<triplet>; the host's own /usr/lib is never searched.
set(CMAKE_FIND_ROOT_PATH /usr/${ZENTRO_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZENTRO_DEB_ARCH})
