# The measuring tool of the host cases (fdsp_*, fsynth_*, faust_*, panel_*), built with the
# tree; without this file included, hosts_lib.sh compiles it once per work root itself.
add_executable(hosts_check ${CMAKE_CURRENT_LIST_DIR}/hosts_check.cpp)
set_target_properties(hosts_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
