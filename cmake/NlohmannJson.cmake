# nlohmann/json from Debian's nlohmann-json3-dev. It is header-only, so the cross compiler
# uses the host's copy, through a folder that holds nothing else: all of /usr/include would
# hide MinGW's own headers.
find_path(NLOHMANN_JSON_ROOT nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(NLOHMANN_JSON_INCLUDE ${CMAKE_BINARY_DIR}/nlohmann-json-include)
file(MAKE_DIRECTORY ${NLOHMANN_JSON_INCLUDE})
file(CREATE_LINK ${NLOHMANN_JSON_ROOT}/nlohmann ${NLOHMANN_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${NLOHMANN_JSON_INCLUDE})
