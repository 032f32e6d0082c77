# The journal's benchmark program, run by bench/journal.sh beside the sqlite3 tool.
add_executable(journal_bench ${CMAKE_CURRENT_LIST_DIR}/journal/journal_main.cpp)
target_link_libraries(journal_bench PRIVATE journal benchmark::benchmark)
