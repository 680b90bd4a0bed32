# Reproducible Windows binaries: two clean builds of one commit, in any two
# folders, give byte-identical jmextract.dll and jmtool.exe.
#
# - Build paths out of the objects: the source and build folders are mapped
#   to fixed names in __FILE__, debug information and symbol names (the
#   build folder is listed last so that, when it lies inside the source
#   folder, it wins).
# - PE timestamps out of the headers, the export directory and the
#   resources.
# Native builds keep their real paths, for debuggers and coverage tools.
if(WIN32)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=src;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
