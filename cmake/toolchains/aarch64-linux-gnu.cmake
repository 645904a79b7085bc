# 64-bit Arm (aarch64), run under qemu-user. See cross-linux-gnu.cmake.
set(TELVAR_CROSS_TRIPLET aarch64-linux-gnu)
set(TELVAR_CROSS_MULTIARCH aarch64-linux-gnu)
set(TELVAR_CROSS_PROCESSOR aarch64)
set(TELVAR_CROSS_DEBIAN_ARCH arm64)
set(TELVAR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
