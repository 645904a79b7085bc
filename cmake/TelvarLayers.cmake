# telvar_add_layer(NAME SOURCES ... [DEPENDS layer ...])
#
# Declares one library layer as the object library telvar_<NAME>, compiled
# for the shared library (PIC, hidden visibility, TELVAR_BUILDING_LIBRARY),
# and the static archive telvar_<NAME>_static that tests and tools link to
# reach internal seams. DEPENDS names the lower layers it uses.
function(telvar_add_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(telvar_${name} OBJECT ${L_SOURCES})
  set_target_properties(telvar_${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(telvar_${name} PRIVATE TELVAR_BUILDING_LIBRARY)
  target_include_directories(telvar_${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_link_libraries(telvar_${name} PUBLIC telvar_host OpenSSL::Crypto ZLIB::ZLIB)

  add_library(telvar_${name}_static STATIC $<TARGET_OBJECTS:telvar_${name}>)
  target_include_directories(telvar_${name}_static PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  set(deps "")
  foreach(dep IN LISTS L_DEPENDS)
    list(APPEND deps telvar_${dep}_static)
  endforeach()
  target_link_libraries(telvar_${name}_static PUBLIC ${deps} telvar_host
    OpenSSL::Crypto ZLIB::ZLIB)
endfunction()
