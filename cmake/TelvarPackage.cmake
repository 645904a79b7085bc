# A Debian package of the installed files, made with `cpack -G DEB` in the
# build folder: the two libraries, the headers, the CMake and pkg-config
# files and, when built, the tool. It installs under /usr; its package
# dependencies come from dpkg-shlibdeps over the files it holds.

set(CPACK_PACKAGE_NAME telvar-tile)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "libtelvar_tile maintainers")
set(CPACK_PACKAGE_CONTACT
  "libtelvar_tile maintainers <maintainers@users.noreply.c-seed-5d292b73.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Wi-Fi positioning tiles: the tile library and the telvar-tile tool")
set(CPACK_PACKAGE_DESCRIPTION
  "libtelvar_tile turns downloaded Wi-Fi positioning tiles into stored \
tiles, looks up access points in them, keeps the partial-tile trace and \
per-tile usage statistics. The telvar-tile tool makes, inspects and uses \
tiles from the command line.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
if(CMAKE_CROSSCOMPILING AND TELVAR_CROSS_DEBIAN_ARCH)
  # A package for the cross target (cmake/toolchains/): dpkg-shlibdeps reads
  # this machine's package database, which holds none of the target's
  # libraries, so the dependencies are those it gives a native build.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TELVAR_CROSS_DEBIAN_ARCH})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.35), libgcc-s1 (>= 3.0), \
libssl3 (>= 3.0.0), libstdc++6 (>= 11), zlib1g (>= 1:1.2.0)")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool needs the package's own libraries: dpkg-shlibdeps finds them
  # in the package, not among the installed ones.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_INSTALL_LIBDIR})
endif()
# The Python module, where it is built, imports numpy: dpkg-shlibdeps sees
# no library of it, so the package says so itself.
if(TELVAR_BUILD_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas, python3-distributed")
endif()
include(CPack)
