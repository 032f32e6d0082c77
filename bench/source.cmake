# Programs timed by bench/source.sh next to their reference tools.
add_executable(source_bench_verify ${CMAKE_CURRENT_LIST_DIR}/source/verify_main.cpp)
target_link_libraries(source_bench_verify PRIVATE source)
add_executable(source_bench_scan ${CMAKE_CURRENT_LIST_DIR}/source/scan_main.cpp)
target_link_libraries(source_bench_scan PRIVATE source)
