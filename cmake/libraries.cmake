# The codec as it ships, made of the in-tree libraries (codec/, parallel/,
# platform/'s threads) and the wrapper parallel/jmcodec_threads.cpp:
#
#   natively   libjmcodec.so.1 (SONAME; -> libjmcodec.so.1.0.0, and the
#              libjmcodec.so link) exporting only the jmcodec_ functions,
#              for C programs and other languages' FFIs; and libjmcodec.a,
#              the same objects in one archive (it needs the C++ runtime
#              beside it). Both at the top of the build folder, beside
#              libjmextract.so.1, so that a build tree serves as a library
#              folder (the Python module's tests take it).
#   64-bit Windows  jmcodec.dll (exports from the header's function list)
#              and its import library libjmcodec.dll.a; only system DLLs
#              imported.
# The 32-bit Windows build ships no codec library: its DLL is the product.
if(WIN32 AND NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()

add_library(jmcodec_shared SHARED ${PROJECT_SOURCE_DIR}/parallel/jmcodec_threads.cpp)
target_include_directories(jmcodec_shared PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(jmcodec_shared PRIVATE -fno-exceptions -fno-rtti)
# Every object of the codec, whatever the wrapper calls: the archive whole.
target_link_options(jmcodec_shared PRIVATE -Wl,--whole-archive $<TARGET_FILE:jmcodec> -Wl,--no-whole-archive)
target_link_libraries(jmcodec_shared PRIVATE jmparallel)
add_dependencies(jmcodec_shared jmcodec)
set_property(TARGET jmcodec_shared APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:jmcodec>)
set_target_properties(jmcodec_shared PROPERTIES
  OUTPUT_NAME jmcodec
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# JM_CODEC_FUNCTIONS: every function jmcodec.h declares, by name; the
# DLL exports exactly these.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/jmcodec.h _declarations
  REGEX "^[a-z_0-9 *]+[ *]jmcodec_[a-z_0-9]+\\(")
set(JM_CODEC_FUNCTIONS "")
foreach(_line IN LISTS _declarations)
  string(REGEX REPLACE ".*[ *](jmcodec_[a-z_0-9]+)\\(.*" "\\1" _name "${_line}")
  list(APPEND JM_CODEC_FUNCTIONS ${_name})
endforeach()

if(WIN32)
  set(_def "LIBRARY jmcodec.dll\nEXPORTS\n")
  foreach(_name IN LISTS JM_CODEC_FUNCTIONS)
    string(APPEND _def "    ${_name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/jmcodec.def CONTENT "${_def}")
  target_sources(jmcodec_shared PRIVATE ${CMAKE_BINARY_DIR}/jmcodec.def)
  set_target_properties(jmcodec_shared PROPERTIES PREFIX "")
  target_link_options(jmcodec_shared PRIVATE
    -static-libgcc -static-libstdc++ -Wl,--gc-sections $<$<CONFIG:Release,MinSizeRel>:-s>)
  return()
endif()

set_target_properties(jmcodec_shared PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_link_options(jmcodec_shared PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/codec/jmcodec.map)
set_property(TARGET jmcodec_shared APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/codec/jmcodec.map)
if(NOT CMAKE_POSITION_INDEPENDENT_CODE)
  # As libjmextract.so in the non-PIC i686 build.
  target_link_options(jmcodec_shared PRIVATE -Wl,-z,notext)
endif()

# libjmcodec.a: the four archives' objects in one (an ar script), at the top
# of the build folder.
set(JM_CODEC_ARCHIVE ${CMAKE_BINARY_DIR}/libjmcodec.a)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/libjmcodec.mri CONTENT
"CREATE ${JM_CODEC_ARCHIVE}
ADDLIB $<TARGET_FILE:jmcodec>
ADDLIB $<TARGET_FILE:jmcodec_threads>
ADDLIB $<TARGET_FILE:jmparallel>
ADDLIB $<TARGET_FILE:jmthreads>
SAVE
END
")
add_custom_command(OUTPUT ${JM_CODEC_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${JM_CODEC_ARCHIVE}
  COMMAND sh -c "\"$0\" -M < \"$1\"" ${CMAKE_AR} ${CMAKE_CURRENT_BINARY_DIR}/libjmcodec.mri
  DEPENDS jmcodec jmcodec_threads jmparallel jmthreads ${CMAKE_CURRENT_BINARY_DIR}/libjmcodec.mri
  COMMENT "The codec's archive libjmcodec.a"
  VERBATIM)
add_custom_target(jmcodec_archive ALL DEPENDS ${JM_CODEC_ARCHIVE})

# The restore entry's quiet twin, jmextract_restore, in libjmextract.so.1
# only (the DLL keeps its one export).
target_sources(jmextract PRIVATE ${PROJECT_SOURCE_DIR}/extract/entry_quiet.cpp)
target_include_directories(jmextract PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(jmextract PRIVATE JMEXTRACT_BUILDING_LIBRARY)
target_compile_options(jmextract PRIVATE -fno-exceptions -fno-rtti)
