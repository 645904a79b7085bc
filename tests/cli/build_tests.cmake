# telvar-tile build, geojson and svg: the AP list and AP encoding units,
# the tile grid, and runs of the tool itself.
telvar_add_test(cli_build_tests
  SOURCES
    cli_tile_check.cc
    mac_text_test.cc
    ap_list_test.cc
    ap_encoding_test.cc
    tile_grid_test.cc
    build_command_test.cc
    geojson_svg_test.cc
  LIBS telvar_cli)
target_compile_definitions(cli_build_tests PRIVATE
  TELVAR_TILE_EXE="$<TARGET_FILE:telvar-tile>")
add_dependencies(cli_build_tests telvar-tile)
