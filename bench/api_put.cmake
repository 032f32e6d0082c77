# Part upload programs measured by bench/api_put.sh next to curl's own upload.
add_executable(api_bench_put ${CMAKE_CURRENT_LIST_DIR}/api/put_main.cpp)
target_link_libraries(api_bench_put PRIVATE api)
add_executable(api_bench_sink ${CMAKE_CURRENT_LIST_DIR}/api/sink_main.cpp)
target_link_libraries(api_bench_sink PRIVATE PkgConfig::HTTPLIB)
add_executable(api_bench_throttle ${CMAKE_CURRENT_LIST_DIR}/api/throttle_main.cpp)
target_link_libraries(api_bench_throttle PRIVATE api)
