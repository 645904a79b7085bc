# Installs the two shared libraries, the public headers and what a consumer
# needs to find them: the CMake package TelvarTile (targets telvar::tile and
# telvar::host) and the pkg-config file telvar-tile.pc.

set(TELVAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TelvarTile)

# libtelvar_tile.so needs libtelvar_host.so, installed beside it. A program
# that calls only libtelvar_tile may not list libtelvar_host itself (a
# linker with --as-needed drops it), so the loader looks for it through
# libtelvar_tile's own run path: $ORIGIN, the folder it was loaded from,
# which holds wherever the prefix is moved. A distribution package puts
# both on the loader's default path, where its rules want no run path.
option(TELVAR_INSTALL_RUNPATH
  "Give the installed libtelvar_tile.so the run path $ORIGIN for libtelvar_host.so"
  ON)
if(TELVAR_INSTALL_RUNPATH)
  set_target_properties(telvar_tile PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS telvar_tile telvar_host
  EXPORT TelvarTileTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Every public header, the host stand-in's and the codec's among them, is
# reached as <telvar/...> from the one installed include root.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/telvar
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${TELVAR_GENERATED_INCLUDE_DIR}/telvar/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/telvar)

install(EXPORT TelvarTileTargets
  NAMESPACE telvar::
  DESTINATION ${TELVAR_CMAKE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/TelvarTileConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TelvarTileConfig.cmake
  INSTALL_DESTINATION ${TELVAR_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/TelvarTileConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/TelvarTileConfig.cmake
  ${PROJECT_BINARY_DIR}/TelvarTileConfigVersion.cmake
  DESTINATION ${TELVAR_CMAKE_DIR})

# The .pc file names its folders relative to where it lies, so that an
# install under any --prefix or DESTDIR serves pkg-config as it is.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR
   IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TELVAR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TELVAR_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TELVAR_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH telvar_pc_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" telvar_pc_up "${telvar_pc_up}")
  set(TELVAR_PC_PREFIX "\${pcfiledir}/${telvar_pc_up}")
  set(TELVAR_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TELVAR_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/telvar-tile.pc.in
  ${PROJECT_BINARY_DIR}/telvar-tile.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/telvar-tile.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
