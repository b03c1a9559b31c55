# The binding classes of the schemas, generated from their class tables
# (src/schemas/<schema>/<schema>.classes) by tools/xbind/xbind_gen.py into
# build/generated/src/schemas/<schema>/<header>, headers that the library
# zovschemas carries to its users.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZOV_GENERATED_SRC ${CMAKE_BINARY_DIR}/generated/src)
set(ZOV_XBIND_GENERATOR ${CMAKE_SOURCE_DIR}/tools/xbind/xbind_gen.py)

# zov_schema_bindings(<target> <class table> <header, relative to generated/src>
#                     [<tables it imports>...])
function(zov_schema_bindings target table header)
  set(output ${ZOV_GENERATED_SRC}/${header})
  add_custom_command(OUTPUT ${output}
    COMMAND Python3::Interpreter ${ZOV_XBIND_GENERATOR} ${table} ${output}
    DEPENDS ${ZOV_XBIND_GENERATOR} ${table} ${ARGN}
    COMMENT "Generating ${header}" VERBATIM)
  string(MAKE_C_IDENTIFIER "${header}" key)
  add_custom_target(${key}_bindings DEPENDS ${output})
  add_dependencies(${target} ${key}_bindings)
endfunction()

zov_schema_bindings(zovschemas ${CMAKE_SOURCE_DIR}/src/schemas/zov/zov.classes schemas/zov/zovmeta.h)
zov_schema_bindings(zovschemas ${CMAKE_SOURCE_DIR}/src/schemas/iso/gco.classes schemas/iso/gco.h)
zov_schema_bindings(zovschemas ${CMAKE_SOURCE_DIR}/src/schemas/iso/gmd.classes schemas/iso/gmd.h
                    ${CMAKE_SOURCE_DIR}/src/schemas/iso/gco.classes)
zov_schema_bindings(zovschemas ${CMAKE_SOURCE_DIR}/src/schemas/fgdc/fgdc.classes schemas/fgdc/fgdc.h)
