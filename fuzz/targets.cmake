# The bodies of the fuzz targets, shared by the libFuzzer programs here and
# the replay test in tests/fuzz.
if(NOT TARGET gv_fuzz_targets)
  add_library(gv_fuzz_targets STATIC
    ${CMAKE_SOURCE_DIR}/fuzz/fail.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/remote_rx.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/host_rx.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/modem_at.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/script_parse.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/scratch_drive.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/dos_names.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/plug_rx.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/shell_lines.cpp
    ${CMAKE_SOURCE_DIR}/fuzz/web_message.cpp)
  target_include_directories(gv_fuzz_targets PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(gv_fuzz_targets PUBLIC gv_remote gv_host pcsim_lib pc_platform)
endif()
