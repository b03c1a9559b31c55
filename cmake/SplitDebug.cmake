# zov_split_debug(target)
#
# With ZOV_SPLIT_DEBUG on, the program is built with debug information, which
# is then moved into <program>.debug beside it: the program itself stays the
# size of a Release build (and so does every copy of it, such as a product's
# setup), while gdb still finds the information through the debug link.
# Runs after every other post-build step of the target, so call it last.
function(zov_split_debug target)
  if(NOT ZOV_SPLIT_DEBUG)
    return()
  endif()
  set(program "$<TARGET_FILE:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${ZOV_OBJCOPY}" --only-keep-debug "${program}" "${program}.debug"
    COMMAND "${ZOV_OBJCOPY}" --strip-debug "--add-gnu-debuglink=${program}.debug" "${program}"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()
