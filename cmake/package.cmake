# The packages (CPack), made by `cmake --build BUILD --target package` from
# the installation rules of cmake/install.cmake:
#   natively  BUILD/jmextract-<version>-Linux.tar.gz and
#             BUILD/jmextract_<version>_<arch>.deb (installed under /usr; its
#             Depends line from dpkg-shlibdeps)
#   Windows   BUILD/jmextract-<version>-win32.zip, or -win64.zip from the
#             64-bit build
set(CPACK_PACKAGE_NAME jmextract)
set(CPACK_PACKAGE_VENDOR "jmextract project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Restores JM container files; the JM/DS stream codec; jmtool")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME Linux)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "jmextract project <jmextract@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Restores JM container files (libjmextract.so.1, jmextract.h), the JM/DS stream codec (libjmcodec.so.1, libjmcodec.a, jmcodec.h), their CMake packages and pkg-config files, the Python module jmextract and the command-line tool jmtool.")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The shlibs file and the ldconfig trigger for libjmextract.so.1 and
  # libjmcodec.so.1.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
include(CPack)
