# zov_embed_resources(target listfile)
#
# Packs the resources named in listfile (see tools/respack/respack.cpp for its
# form) into a resource-only PE image with respack and carries that image in
# the section ".zovres" of the built program, where the portability layer
# finds it at run time (src/port/port_resource.h).  The program is linked
# again whenever the list or one of its files changes.
#
# To put other resources into a program that is already built (for example a
# product's installer package into the setup program), make a new image and
# replace the section; nothing is compiled or linked:
#
#   respack -o new.res list.txt
#   objcopy --update-section .zovres=new.res program
if(CMAKE_OBJCOPY)
  set(ZOV_OBJCOPY "${CMAKE_OBJCOPY}")
else()
  find_program(ZOV_OBJCOPY NAMES objcopy REQUIRED)
endif()

function(zov_embed_resources target listfile)
  get_filename_component(list "${listfile}" ABSOLUTE)
  set(image "${CMAKE_CURRENT_BINARY_DIR}/${target}.zovres")
  add_custom_command(
    OUTPUT "${image}"
    COMMAND respack -d "${image}.d" -o "${image}" "${list}"
    DEPENDS respack "${list}"
    DEPFILE "${image}.d"
    COMMENT "Packing resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_zovres DEPENDS "${image}")
  add_dependencies(${target} ${target}_zovres)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${image}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${ZOV_OBJCOPY}" --add-section ".zovres=${image}"
            --set-section-flags .zovres=noload,readonly "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()
