list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/select/text_ops_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/select/condition_test.cpp
)
