# The upload list's benchmark program, run by bench/list.sh beside the sqlite3 tool.
add_executable(list_bench ${CMAKE_CURRENT_LIST_DIR}/list/list_main.cpp)
target_link_libraries(list_bench PRIVATE ui journal Qt6::Widgets)
