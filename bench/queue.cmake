# The upload engine measured by bench/queue.sh next to curl PUTs of the same parts.
add_executable(queue_bench ${CMAKE_CURRENT_LIST_DIR}/queue/upload_main.cpp)
target_link_libraries(queue_bench PRIVATE queue lightroom brenvale_testjpeg)
