# What `cmake --install BUILD --prefix P` puts under P: jmtool, the codec's
# headers (include/codec/*.h) and static library, the shared library, a
# CMake package (find_package(jmcodec) gives jmcodec::jmcodec) and a
# pkg-config file (jmcodec.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(JM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/jmcodec)

if(TARGET jmtool)
  install(TARGETS jmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET jmextract)
  install(TARGETS jmextract
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(TARGETS jmcodec EXPORT jmcodecTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(GLOB JM_CODEC_HEADERS ${PROJECT_SOURCE_DIR}/codec/*.h)
install(FILES ${JM_CODEC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/codec)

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
