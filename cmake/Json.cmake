# nlohmann/json from the Debian archive (header-only, installed by scripts/bootstrap.sh) as
# the INTERFACE target paperlift_json. The headers live in /usr/include, which the cross
# compiler must not search (its C library headers would shadow MinGW's), so the target's
# include directory is a folder in the build tree holding only a link to them.
find_path(PAPERLIFT_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PAPERLIFT_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: run scripts/bootstrap.sh (package nlohmann-json3-dev)")
endif()
set(PAPERLIFT_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${PAPERLIFT_JSON_INCLUDE})
file(CREATE_LINK ${PAPERLIFT_NLOHMANN_INCLUDE}/nlohmann ${PAPERLIFT_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(paperlift_json INTERFACE)
target_include_directories(paperlift_json SYSTEM INTERFACE ${PAPERLIFT_JSON_INCLUDE})
