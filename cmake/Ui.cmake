# The user-interface layer of the portability layer: its own library, so
# that only programs with windows link Qt.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
file(GLOB ZOV_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/port/ui/*.cpp)
add_library(zovui STATIC ${ZOV_UI_SOURCES})
target_link_libraries(zovui PUBLIC zovcore PRIVATE Qt6::Widgets)
