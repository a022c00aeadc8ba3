list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/colours_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/screen_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/window_test.cpp
)
