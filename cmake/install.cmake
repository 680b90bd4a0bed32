# What `cmake --install BUILD --prefix P` puts under P, and so what the
# packages hold (cmake/package.cmake).
#
# Natively: bin/jmtool; lib/libjmextract.so.1 (the SONAME, and the .so link)
# with include/jmextract.h; the codec's static library lib/libjmcodec.a with
# its one public header include/jmcodec.h, a CMake package
# (find_package(jmcodec) gives the target jmcodec::jmcodec) and a pkg-config
# file (jmcodec.pc); the documents (share/doc/jmextract: README.md,
# CHANGELOG.md, LICENSE, its copy named copyright, docs/*.md), the man page
# share/man/man1/jmtool.1 and the bash completion
# share/bash-completion/completions/jmtool.
#
# Windows: bin/jmextract.dll and bin/jmtool.exe, include/jmextract.h,
# lib/jmextract.def, the import libraries lib/libjmextract.dll.a (MinGW) and
# lib/jmextract.lib (MSVC-style linkers), and at the top README.md,
# CHANGELOG.md, LICENSE and docs/*.md.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(TARGET jmtool)
  install(TARGETS jmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/jmextract.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # The DLL alone: the linker's own import library is not the one to ship.
  install(FILES $<TARGET_FILE:jmextract> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/extract/jmextract.def ${CMAKE_BINARY_DIR}/libjmextract.dll.a
    ${CMAKE_BINARY_DIR}/jmextract.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
  return()
endif()

install(TARGETS jmextract LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A Debian package's licence is its doc folder's copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/docs/jmtool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/jmtool
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

set(JM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/jmcodec)
install(TARGETS jmcodec EXPORT jmcodecTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/jmcodec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT jmcodecTargets NAMESPACE jmcodec:: FILE jmcodecTargets.cmake
  DESTINATION ${JM_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/jmcodecConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/jmcodecConfig.cmake
  INSTALL_DESTINATION ${JM_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/jmcodecConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jmcodecConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/jmcodecConfigVersion.cmake
  DESTINATION ${JM_CMAKE_PACKAGE_DIR})

# The .pc file finds the prefix from its own folder, so the tree can be
# installed anywhere.
file(RELATIVE_PATH JM_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_CURRENT_LIST_DIR}/jmcodec.pc.in ${CMAKE_CURRENT_BINARY_DIR}/jmcodec.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/jmcodec.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
