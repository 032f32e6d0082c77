# Hand-off by command, measured by bench/handoff.sh next to cp of the same photos. The
# helper pairs with the development service, saves the token where the uploader looks
# for it, and writes the photos.
add_executable(handoff_prepare ${CMAKE_CURRENT_LIST_DIR}/handoff/prepare_main.cpp)
target_link_libraries(handoff_prepare PRIVATE platform base brenvale_testjpeg
  PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)
