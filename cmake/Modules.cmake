# The platform library: every module under src/class and the portability layer.
file(GLOB ZOV_PORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/port/*.cpp)
file(GLOB ZOV_CLASS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/class/*/*.cpp)

add_library(zovcore STATIC ${ZOV_PORT_SOURCES} ${ZOV_CLASS_SOURCES})
target_include_directories(zovcore PUBLIC
  ${CMAKE_SOURCE_DIR}/src/include
  ${CMAKE_SOURCE_DIR}/src/class
  ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zovcore PUBLIC Threads::Threads Boost::boost)
include(${CMAKE_CURRENT_LIST_DIR}/Ui.cmake)
