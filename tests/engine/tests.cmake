list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/format_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/blocks_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/open_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/check_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/create_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/output_record_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/read_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/write_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/kept_mfn_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/cut_off_output_test.cpp
)
list(APPEND TRASBAS_SYSTEM_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/samples_test.cpp
)
