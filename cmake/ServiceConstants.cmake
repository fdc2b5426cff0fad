# The documents service's fixed names live in one JSON file that the emulator reads too;
# the client gets them as a generated header.
set(_service_json_file ${CMAKE_SOURCE_DIR}/protocol/documents_list/service-constants.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_service_json_file})
file(READ ${_service_json_file} _service_json)
foreach(_key atomNamespace gdNamespace parentRelation kindScheme folderTerm
             folderIdPath folderLinkPath defaultAccountHost defaultDocsHost userAgent)
  string(JSON SERVICE_${_key} GET "${_service_json}" ${_key})
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/protocol/documents_list/service_constants.h.in
               ${CMAKE_BINARY_DIR}/generated/service_constants.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
