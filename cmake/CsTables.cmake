# The coordinate-system tables of the installation (units, ellipsoids,
# datums, datum transforms, projections and projected systems), written at
# build time from the EPSG registry in proj-data's proj.db by
# tools/cstables/make_cs_tables.py.
#
# They go to ZOV_CS_USER_FOLDER/csv, the "csv" folder of a user folder:
# the file finder looks for tables in the "csv" folder of QUARLEX2, so a
# program run with QUARLEX2 set to ZOV_CS_USER_FOLDER (as the tests do) reads
# them; an installation carries them in QuarlexFiles/user/csv, the user
# folder of the portable layout.
find_program(ZOV_CS_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZOV_CS_PYTHON3)
  find_program(ZOV_CS_PYTHON3 NAMES python3 REQUIRED)
endif()
find_file(ZOV_PROJ_DB proj.db PATHS /usr/share/proj NO_DEFAULT_PATH)
if(NOT ZOV_PROJ_DB)
  message(FATAL_ERROR "proj.db not found in /usr/share/proj: install proj-data (scripts/deps.sh)")
endif()

# The datum file of projection files, mapproj.dtm, is found in the "etc"
# folder of QUARLEX, the installation: it goes to ZOV_CS_SYSTEM_FOLDER/etc
# (the build tree stands for the installation, as QuarlexFiles holds its
# user folder) and is installed in QuarlexFiles/etc.
set(ZOV_CS_USER_FOLDER ${CMAKE_BINARY_DIR}/user)
set(ZOV_CS_SYSTEM_FOLDER ${CMAKE_BINARY_DIR})
set(ZOV_CS_TABLES Datum_Alias datum datumtrf ellipsoid ellipsoid_alias esri_cs ipj_pcs ldatum mapproj transform units)
set(zov_cs_files)
foreach(table ${ZOV_CS_TABLES})
  list(APPEND zov_cs_files ${ZOV_CS_USER_FOLDER}/csv/${table}.csv)
endforeach()
add_custom_command(
  OUTPUT ${zov_cs_files} ${ZOV_CS_SYSTEM_FOLDER}/etc/mapproj.dtm
  COMMAND ${ZOV_CS_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/cstables/make_cs_tables.py ${ZOV_PROJ_DB}
          ${ZOV_CS_USER_FOLDER}/csv ${ZOV_CS_SYSTEM_FOLDER}/etc
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/cstables/make_cs_tables.py ${ZOV_PROJ_DB}
  COMMENT "Writing the coordinate-system tables from ${ZOV_PROJ_DB}"
  VERBATIM)
add_custom_target(zov_cs_tables ALL DEPENDS ${zov_cs_files} ${ZOV_CS_SYSTEM_FOLDER}/etc/mapproj.dtm)
install(FILES ${zov_cs_files} DESTINATION QuarlexFiles/user/csv)
install(FILES ${ZOV_CS_SYSTEM_FOLDER}/etc/mapproj.dtm DESTINATION QuarlexFiles/etc)
