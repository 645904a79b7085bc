# telvar-tile build, geojson and svg: runs of the tool itself.
telvar_add_test(cli_build_tests
  SOURCES
    cli_tile_check.cc
    build_command_test.cc
    geojson_svg_test.cc
  LIBS telvar_cli)
target_compile_definitions(cli_build_tests PRIVATE
  TELVAR_TILE_EXE="$<TARGET_FILE:telvar-tile>")
add_dependencies(cli_build_tests telvar-tile)
