# cmake -DOUT=<file> -DROOT=<folder> -DSOURCES=<a.cpp|b.cpp|...> -P TestBatch.cmake
# Writes one source that compiles several test files together (the test
# tree's batched test programs, tests/CMakeLists.txt).  Compiled together,
# the files share the parsing of their headers and the code made for the
# templates they have in common, which costs less than compiling each on
# its own.  So that the files' own names cannot meet, each file is
# included inside a namespace of its own, and the macros it defines are
# undefined after it.  Headers must not land inside those namespaces: every
# header the files include is included first, at file scope, so that the
# files' own includes of them are then skipped by their include guards.
# A test file therefore declares nothing it means to share at file scope
# (a C library's variable comes from its header) and reopens no namespace
# of a header (it uses it instead).
# The batch is rewritten only when it changes.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" sources "${SOURCES}")
set(headers "")
set(body "")
foreach(source ${sources})
  get_filename_component(folder "${source}" DIRECTORY)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*(include|define)[ \t]")
  set(undefine "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      # A quoted name is looked for beside the file first.
      if(EXISTS "${folder}/${CMAKE_MATCH_1}")
        get_filename_component(header "${folder}/${CMAKE_MATCH_1}" ABSOLUTE)
        set(line "#include \"${header}\"")
      else()
        set(line "#include \"${CMAKE_MATCH_1}\"")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(line "#include <${CMAKE_MATCH_1}>")
    elseif(line MATCHES "^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      string(APPEND undefine "#undef ${CMAKE_MATCH_1}\n")
      continue()
    else()
      continue()
    endif()
    if(NOT line IN_LIST headers)
      list(APPEND headers "${line}")
    endif()
  endforeach()
  file(RELATIVE_PATH name "${ROOT}" "${source}")
  string(MAKE_C_IDENTIFIER "${name}" id)
  string(APPEND body "namespace zov_batch_${id} {\n#include \"${source}\"\n}  // namespace zov_batch_${id}\n${undefine}")
endforeach()
list(JOIN headers "\n" headers)
file(CONFIGURE OUTPUT "${OUT}" CONTENT "// Made by cmake/TestBatch.cmake.\n${headers}\n\n${body}" @ONLY)
