# The setup program's built-in resources: its configuration (UTF-16), banner,
# icon, the demonstration product's Windows Installer package and the
# platform's message file (packed into the compressed-file container by
# compfile), put into the program's resource image; the demonstration
# component's installer is copied beside the program.
find_program(ZOV_WIXL wixl REQUIRED)
find_program(ZOV_PYTHON3 NAMES python3 REQUIRED)

function(zov_setup_resources target)
  set(data ${CMAKE_SOURCE_DIR}/data/setup)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources)
  set(tool ${CMAKE_SOURCE_DIR}/tools/setupres/setup_resources.py)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(OUTPUT ${out}/configuration.xml
    COMMAND ${ZOV_PYTHON3} ${tool} utf16 ${data}/configuration.xml ${out}/configuration.xml
    DEPENDS ${data}/configuration.xml ${tool})
  add_custom_command(OUTPUT ${out}/banner.bmp
    COMMAND ${ZOV_PYTHON3} ${tool} banner ${out}/banner.bmp
    DEPENDS ${tool})
  add_custom_command(OUTPUT ${out}/icon.bin ${out}/icon.grp
    COMMAND ${ZOV_PYTHON3} ${tool} icon ${out}/icon.bin ${out}/icon.grp
    DEPENDS ${tool})
  add_custom_command(OUTPUT ${out}/product.msi
    COMMAND ${ZOV_WIXL} -o ${out}/product.msi ${data}/demo-product.wxs
    WORKING_DIRECTORY ${data}
    DEPENDS ${data}/demo-product.wxs ${data}/readme.txt)
  add_custom_command(OUTPUT ${out}/quarlex.ger.packed
    COMMAND compfile -l 3 ${CMAKE_SOURCE_DIR}/data/quarlex.ger ${out}/quarlex.ger.packed
    DEPENDS compfile ${CMAKE_SOURCE_DIR}/data/quarlex.ger)
  # Written only when its text changes, so that configuring again packs
  # nothing and relinks nothing.
  string(CONCAT list
    "# The setup program's resources: type, name, language, file.\n"
    "CUSTOM RES_CONFIGURATION 1033 configuration.xml\n"
    "CUSTOM RES_BANNER 1033 banner.bmp\n"
    "BINARY QUARLEX_FILE 1033 product.msi\n"
    "RT_ICON 1 1033 icon.bin\n"
    "RT_GROUP_ICON 128 1033 icon.grp\n"
    "QUARLEX_FILE QUARLEX.GER 1033 quarlex.ger.packed\n")
  file(CONFIGURE OUTPUT ${out}/resources.txt CONTENT "${list}" @ONLY)
  add_custom_target(${target}_resource_files
    DEPENDS ${out}/configuration.xml ${out}/banner.bmp ${out}/icon.bin ${out}/icon.grp ${out}/product.msi
            ${out}/quarlex.ger.packed)
  add_dependencies(${target} ${target}_resource_files)
  zov_embed_resources(${target} ${out}/resources.txt)
  add_dependencies(${target}_zovres ${target}_resource_files)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/demo
    COMMAND ${CMAKE_COMMAND} -E copy ${data}/demo/install-runtime.sh $<TARGET_FILE_DIR:${target}>/demo/install-runtime.sh)
endfunction()
