list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/blocks_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/open_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/create_test.cpp
)
