# telvar_add_layer(NAME SOURCES ... [DEPENDS layer ...] [LINKS target ...])
#
# Declares the library layer in folder NAME as the object library
# telvar_<NAME>_objects, compiled for the shared library (PIC, hidden
# visibility, TELVAR_BUILDING_LIBRARY), and the static archive
# telvar_<NAME>_static that tests and tools link to reach internal seams.
# DEPENDS names the lower layers it uses, LINKS the outside libraries it
# calls; a layer links nothing else, so a call upward or into a library the
# layer does not declare fails to link.
#
# Public headers are reached as <telvar/...> from include/ (and the
# generated <telvar/version.h> from the build's include/); a layer's own
# headers as "NAME/..." from the project root.
function(telvar_add_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS;LINKS" ${ARGN})
  set(objects telvar_${name}_objects)
  add_library(${objects} OBJECT ${L_SOURCES})
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${objects} PRIVATE TELVAR_BUILDING_LIBRARY)
  target_include_directories(${objects} PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${TELVAR_GENERATED_INCLUDE_DIR}
    ${PROJECT_SOURCE_DIR})
  target_link_libraries(${objects} PUBLIC telvar_host ${L_LINKS})

  set(deps "")
  foreach(dep IN LISTS L_DEPENDS)
    list(APPEND deps telvar_${dep}_static)
  endforeach()
  add_library(telvar_${name}_static STATIC $<TARGET_OBJECTS:${objects}>)
  target_include_directories(telvar_${name}_static PUBLIC
    ${PROJECT_SOURCE_DIR}/include ${TELVAR_GENERATED_INCLUDE_DIR}
    ${PROJECT_SOURCE_DIR})
  target_link_libraries(telvar_${name}_static PUBLIC ${deps} telvar_host
    ${L_LINKS})
endfunction()
