# The watch folders' path from a file to its job, measured by bench/watch.sh next to raw
# inotify notification and the intake scan.
add_executable(watch_bench ${CMAKE_CURRENT_LIST_DIR}/watch/watch_main.cpp)
target_link_libraries(watch_bench PRIVATE account watch journal brenvale_testjpeg)
