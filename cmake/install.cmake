# What `cmake --install BUILD --prefix P` puts under P, and so what the
# packages hold (cmake/package.cmake).
#
# Natively: bin/jmtool; lib/libjmextract.so.1 (the SONAME, and the .so link)
# with include/jmextract.h, a CMake package (find_package(jmextract) gives
# jmextract::jmextract) and jmextract.pc; the codec as lib/libjmcodec.so.1
# (the SONAME, and the .so link) and lib/libjmcodec.a with its one public
# header include/jmcodec.h, a CMake package (find_package(jmcodec) gives
# jmcodec::jmcodec, the shared library, and jmcodec::jmcodec_static) and
# jmcodec.pc (the shared library; --static adds the C++ runtime); the Python
# module lib/python3/dist-packages/jmextract (where Debian's python3 looks
# under /usr; it finds the libraries in the prefix's lib); the documents
# (share/doc/jmextract: README.md, CHANGELOG.md, LICENSE, its copy named
# copyright, docs/*.md), the man page share/man/man1/jmtool.1 and the bash
# completion share/bash-completion/completions/jmtool.
#
# Windows: bin/jmextract.dll and bin/jmtool.exe, include/jmextract.h,
# lib/jmextract.def, the import libraries lib/libjmextract.dll.a (MinGW) and
# lib/jmextract.lib (MSVC-style linkers), at the top README.md,
# CHANGELOG.md, LICENSE and docs/*.md, and examples/ (the sample container
# and restore_sample.c); the 64-bit build adds the codec's bin/jmcodec.dll,
# lib/libjmcodec.dll.a and include/jmcodec.h.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(TARGET jmtool)
  install(TARGETS jmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/jmextract.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
  # The DLL alone: the linker's own import library is not the one to ship.
  install(FILES $<TARGET_FILE:jmextract> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/libjmextract.dll.a ${CMAKE_BINARY_DIR}/jmextract.lib
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The module-definition file of the DLL's own build (no stdcall decoration
  # in the 64-bit one), as lib/jmextract.def.
  set(_def jmextract.def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_def jmextract-x64.def)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/extract/${_def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME jmextract.def)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
  # The sample container and a host program's source with its build lines.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/Apache-2.0.cnt ${PROJECT_SOURCE_DIR}/examples/restore_sample.c
    DESTINATION examples)
  if(TARGET jmcodec_shared)
    install(TARGETS jmcodec_shared RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/include/jmcodec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A Debian package's licence is its doc folder's copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/docs/jmtool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/jmtool
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)

# The .pc files find the prefix from their own folder, so the tree can be
# installed anywhere.
file(RELATIVE_PATH JM_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)

# jm_install_package(NAME): the CMake package NAME (NAMEConfig.cmake from
# cmake/NAMEConfig.cmake.in, its version file, the exported NAMETargets) and
# NAME.pc from cmake/NAME.pc.in.
function(jm_install_package name)
  set(dir ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  install(EXPORT ${name}Targets NAMESPACE ${name}:: FILE ${name}Targets.cmake DESTINATION ${dir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${name}Config.cmake.in
    ${PROJECT_BINARY_DIR}/${name}Config.cmake INSTALL_DESTINATION ${dir}
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${name}Config.cmake ${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${dir})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

install(TARGETS jmextract EXPORT jmextractTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
jm_install_package(jmextract)

set_target_properties(jmcodec_shared PROPERTIES EXPORT_NAME jmcodec)
install(TARGETS jmcodec_shared EXPORT jmcodecTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${JM_CODEC_ARCHIVE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/jmcodec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
jm_install_package(jmcodec)

# lib/, not CMAKE_INSTALL_LIBDIR: with a /usr prefix that is lib/<multiarch>,
# where python3 does not look.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/jmextract DESTINATION lib/python3/dist-packages
  PATTERN __pycache__ EXCLUDE)
