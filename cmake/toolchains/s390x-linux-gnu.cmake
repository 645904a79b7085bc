# 64-bit big-endian s390x, run under qemu-user. See cross-linux-gnu.cmake.
set(TELVAR_CROSS_TRIPLET s390x-linux-gnu)
set(TELVAR_CROSS_MULTIARCH s390x-linux-gnu)
set(TELVAR_CROSS_PROCESSOR s390x)
set(TELVAR_CROSS_DEBIAN_ARCH s390x)
set(TELVAR_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
