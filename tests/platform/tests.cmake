list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/text_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/text_ops_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/number_syntax_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/exit_codes_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/platform_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/terminal_charset_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/code_page_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/cp437_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/screen_render_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/screen_cells_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/key_parser_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/terminal_cursor_test.cpp
)
list(APPEND TRASBAS_SYSTEM_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix_console_test.cpp
)
list(APPEND TRASBAS_SYSTEM_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/posix_files_test.cpp
)
