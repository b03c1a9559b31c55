# The platform library: every module under src/class, the 3-D server object
# and the portability layer.
file(GLOB ZOV_PORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/port/*.cpp
     ${CMAKE_SOURCE_DIR}/src/port/cfb/*.cpp)
file(GLOB ZOV_CLASS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/class/*/*.cpp
     ${CMAKE_SOURCE_DIR}/src/class/gs/comp/*.cpp
     ${CMAKE_SOURCE_DIR}/src/zov3d/*.cpp)

add_library(zovcore STATIC ${ZOV_PORT_SOURCES} ${ZOV_CLASS_SOURCES})
target_include_directories(zovcore PUBLIC
  ${CMAKE_SOURCE_DIR}/src/include
  ${CMAKE_SOURCE_DIR}/src/class
  ${CMAKE_SOURCE_DIR}/src)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(zovcore PUBLIC Threads::Threads Boost::boost ZLIB::ZLIB OpenSSL::Crypto)

# The program exports its Unicode helpers under fixed names.  zovcore is a
# static library, so a program that links it must be told to keep them even
# when none of its own code calls them.
set(ZOV_EXPORTED_HELPERS
  xiu8_CharCnt xiu8_CharNext xiu8_FixStr xiu8_ValidateStr xiu8_strchrEx xiu8_strpbrk
  xiu8_strspn xiu8_strtok xiu8_strtok_r
  xiua_CurrentStatus xiua_Init xiua_InitThread xiua_Term xiua_TermThread
  xiua_UTF16toUTF8 xiua_UTF32toUTF8 xiua_UTF8toUTF16 xiua_UTF8toUTF16Ex
  xiua_UTF8toUTF32 xiua_UTF8toUTF32Ex
  xiux_UCharsToNstr xiux_getCurrentThread xiux_strToNUChars xiux_strToUChars
  xmtx_init xmtx_lock xmtx_term xmtx_unlock)
foreach(helper ${ZOV_EXPORTED_HELPERS})
  target_link_options(zovcore INTERFACE "LINKER:--undefined=${helper}")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/Ui.cmake)

# Programs that carry no packed message file (tests, build tools) read the
# data folder's copy.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/class/ap/ap_gerfiles.cpp PROPERTIES
  COMPILE_DEFINITIONS "ZOV_BUILTIN_MESSAGE_FILE=\"${CMAKE_SOURCE_DIR}/data/quarlex.ger\"")
