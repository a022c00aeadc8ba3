list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/credits/banner_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/credits/credits_test.cpp
)
