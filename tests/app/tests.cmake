list(APPEND TRASBAS_UNIT_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/app/command_line_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/crash_simulation_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/copy_run_open_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/copy_run_summary_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/cut_off_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/kept_mfn_run_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/go_on_test.cpp
)
list(APPEND TRASBAS_SYSTEM_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/app/usage_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/shown_names_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/copy_run_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/cut_off_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/kept_mfn_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/go_on_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/old_files_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/kill_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/flush_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/mapped_output_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/block_traffic_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/full_disk_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/bad_input_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/samples_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/code_page_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/subfield_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/terminal_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/environment_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/console_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/install_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/completion_system_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app/demo_build_system_test.cpp
)
list(APPEND TRASBAS_PACKAGE_TEST_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/app/package_system_test.cpp
)
