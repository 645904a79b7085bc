# 32-bit x86 (i686), run natively by an x86-64 kernel. See
# cross-linux-gnu.cmake.
set(TELVAR_CROSS_TRIPLET i686-linux-gnu)
set(TELVAR_CROSS_MULTIARCH i386-linux-gnu)
set(TELVAR_CROSS_PROCESSOR i686)
set(TELVAR_CROSS_DEBIAN_ARCH i386)
set(TELVAR_CROSS_QEMU "")
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
