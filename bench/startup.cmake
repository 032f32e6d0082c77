# Start-up of the uploader's window, measured by bench/startup.sh next to a bare Qt
# Widgets window of the same size. The helper starts either program and times it.
add_executable(startup_bare_window ${CMAKE_CURRENT_LIST_DIR}/startup/bare_window_main.cpp)
target_link_libraries(startup_bare_window PRIVATE Qt6::Widgets)
add_executable(startup_wait_file ${CMAKE_CURRENT_LIST_DIR}/startup/wait_file.cpp)
