# The version lives in project() and, for the programs that include them,
# in the public headers: configuring fails when they differ.
foreach(_header jmextract jmcodec)
  string(TOUPPER ${_header} _prefix)
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/${_header}.h _line
    REGEX "^#define ${_prefix}_VERSION_STRING \"[0-9.]+\"$")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" _version "${_line}")
  if(NOT _version STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "include/${_header}.h says version '${_version}', the project ${PROJECT_VERSION}")
  endif()
endforeach()
