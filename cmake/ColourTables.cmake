# The installation's colour tables (data/tbl): the default colour table
# under both of its names, the grey ramp for shaded relief and the default
# look-up table.  The build tree stands for the installation, so they are
# copied into its "tbl" folder, where the table search finds them with
# QUARLEX set to the build tree; an installation carries them in
# QuarlexFiles/tbl.
set(ZOV_COLOUR_TABLES color.tbl colour.tbl grey.tbl rgb.lut)
set(zov_colour_table_files)
foreach(table ${ZOV_COLOUR_TABLES})
  configure_file(${CMAKE_SOURCE_DIR}/data/tbl/${table} ${CMAKE_BINARY_DIR}/tbl/${table} COPYONLY)
  list(APPEND zov_colour_table_files ${CMAKE_SOURCE_DIR}/data/tbl/${table})
endforeach()
install(FILES ${zov_colour_table_files} DESTINATION QuarlexFiles/tbl)
