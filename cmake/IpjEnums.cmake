# The name tables of the coordinate-system XML, generated from their table
# (src/class/ipj/ipj_enums.table) by tools/enumgen/enum_gen.py into
# build/generated/src/ipj/, one header and one source per table, built into
# zovcoords.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZOV_IPJ_ENUM_TABLE ${CMAKE_SOURCE_DIR}/src/class/ipj/ipj_enums.table)
set(ZOV_IPJ_ENUM_OUTPUTS)
foreach(name warp_type_enum ipj_3d_rotate_enum ipj_orient_type_enum ipj_order_enum ipj_cs_enum)
  list(APPEND ZOV_IPJ_ENUM_OUTPUTS ${CMAKE_BINARY_DIR}/generated/src/ipj/${name}.h
                                   ${CMAKE_BINARY_DIR}/generated/src/ipj/${name}.cpp)
endforeach()
add_custom_command(OUTPUT ${ZOV_IPJ_ENUM_OUTPUTS}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/enumgen/enum_gen.py ${ZOV_IPJ_ENUM_TABLE}
          ${CMAKE_BINARY_DIR}/generated/src
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/enumgen/enum_gen.py ${ZOV_IPJ_ENUM_TABLE}
  COMMENT "Generating the coordinate-system XML name tables" VERBATIM)
target_sources(zovcoords PRIVATE ${ZOV_IPJ_ENUM_OUTPUTS})
target_include_directories(zovcoords PUBLIC ${CMAKE_BINARY_DIR}/generated/src)
