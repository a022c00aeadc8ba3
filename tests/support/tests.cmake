list(APPEND TRASBAS_TEST_SUPPORT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/support/db_builder.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/db_builder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/engine_fixture.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/posix_test_platform.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/scratch_directory.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/scratch_directory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/skip.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/isis_reader.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/isis_reader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/database_check.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/database_check.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/crash_states.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/crash_states.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/lock_probe.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/lock_probe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/text_match.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/text_match.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/support/terminal_input.h
  ${CMAKE_CURRENT_SOURCE_DIR}/support/terminal_input.cpp
)
list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/support/database_check_test.cpp
)
