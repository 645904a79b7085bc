# Shared part of the cross toolchain files: Debian's cross compiler for
# TELVAR_CROSS_TRIPLET, with OpenSSL, zlib, GoogleTest and the tools'
# header-only libraries taken from a sysroot of the target's Debian packages
# (scripts/cross-test.sh makes one).
#
#   -DTELVAR_SYSROOT=DIR  the sysroot (or the environment's TELVAR_SYSROOT)
#
# Programs built for a target the host cannot run go through the emulator
# set here, so CTest and test discovery run them the same way.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TELVAR_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${TELVAR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TELVAR_CROSS_TRIPLET}-g++)

if(NOT TELVAR_SYSROOT AND DEFINED ENV{TELVAR_SYSROOT})
  set(TELVAR_SYSROOT $ENV{TELVAR_SYSROOT})
endif()
if(NOT TELVAR_SYSROOT)
  message(FATAL_ERROR "Set TELVAR_SYSROOT to the target's sysroot "
    "(scripts/cross-test.sh makes one)")
endif()
# The compile checks CMake runs in scratch projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELVAR_SYSROOT)

set(CMAKE_SYSROOT ${TELVAR_SYSROOT})
set(CMAKE_FIND_ROOT_PATH ${TELVAR_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A consumer of an installed build outside the sysroot sets BOTH.
if(NOT DEFINED CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
# pkg-config, as the installed-package test uses it, reads the target's .pc
# files only.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TELVAR_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
  "${TELVAR_SYSROOT}/usr/lib/${TELVAR_CROSS_MULTIARCH}/pkgconfig:${TELVAR_SYSROOT}/usr/share/pkgconfig")

if(TELVAR_CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELVAR_CROSS_QEMU} -L ${TELVAR_SYSROOT})
else()
  # The host kernel runs the target's programs with the host's loader and C
  # library for the target (libc6-i386); the target's other libraries come
  # from the folder of links the sysroot script makes.
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh
    ${CMAKE_CURRENT_LIST_DIR}/with-library-path.sh ${TELVAR_SYSROOT}/run-lib)
endif()
