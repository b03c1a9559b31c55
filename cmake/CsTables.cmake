# The coordinate-system tables of the installation (units, ellipsoids,
# datums, datum transforms, projections and projected systems), written at
# build time from the EPSG registry in proj-data's proj.db by
# tools/cstables/make_cs_tables.py, with the datum-shift and geoid grids
# they name.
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

# The grids the tables name, from proj-data's own file list: each NTv2
# datum-shift grid (.gsb) becomes "<name>.ll2" in the installation's "etc"
# folder, where datum transforms find their grids, and the geoid of the
# datums with a geoid (egm96_15.gtx) is copied there, where geoids are
# found.
execute_process(COMMAND dpkg-query -L proj-data OUTPUT_VARIABLE zov_proj_data_files RESULT_VARIABLE zov_proj_data_listed
                ERROR_QUIET)
if(NOT zov_proj_data_listed EQUAL 0)
  message(FATAL_ERROR "dpkg-query cannot list proj-data: install proj-data (scripts/deps.sh)")
endif()
string(REPLACE "\n" ";" zov_proj_data_files "${zov_proj_data_files}")
set(ZOV_CS_GRID_SOURCES)
foreach(file ${zov_proj_data_files})
  if(file MATCHES "^/usr/share/proj/[^/]+\\.gsb$" OR file STREQUAL "/usr/share/proj/egm96_15.gtx")
    list(APPEND ZOV_CS_GRID_SOURCES ${file})
  endif()
endforeach()
list(SORT ZOV_CS_GRID_SOURCES)
if(NOT "/usr/share/proj/egm96_15.gtx" IN_LIST ZOV_CS_GRID_SOURCES)
  message(FATAL_ERROR "proj-data ships no egm96_15.gtx")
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
set(zov_cs_etc_files ${ZOV_CS_SYSTEM_FOLDER}/etc/mapproj.dtm)
foreach(file ${ZOV_CS_GRID_SOURCES})
  get_filename_component(name ${file} NAME_WE)
  get_filename_component(extension ${file} EXT)
  if(extension STREQUAL ".gsb")
    list(APPEND zov_cs_etc_files ${ZOV_CS_SYSTEM_FOLDER}/etc/${name}.ll2)
  else()
    list(APPEND zov_cs_etc_files ${ZOV_CS_SYSTEM_FOLDER}/etc/${name}${extension})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${zov_cs_files} ${zov_cs_etc_files}
  COMMAND ${ZOV_CS_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/cstables/make_cs_tables.py ${ZOV_PROJ_DB}
          ${ZOV_CS_USER_FOLDER}/csv ${ZOV_CS_SYSTEM_FOLDER}/etc ${ZOV_CS_GRID_SOURCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/cstables/make_cs_tables.py ${CMAKE_SOURCE_DIR}/tools/cstables/datum_grids.py
          ${ZOV_PROJ_DB} ${ZOV_CS_GRID_SOURCES}
  COMMENT "Writing the coordinate-system tables and grids from ${ZOV_PROJ_DB}"
  VERBATIM)
add_custom_target(zov_cs_tables ALL DEPENDS ${zov_cs_files} ${zov_cs_etc_files})
install(FILES ${zov_cs_files} DESTINATION QuarlexFiles/user/csv)
install(FILES ${zov_cs_etc_files} DESTINATION QuarlexFiles/etc)
