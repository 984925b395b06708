# What `cmake --install` puts under the prefix, and the packages `cpack`
# makes of it: the program(s), the codec library (shared and static) with its
# public headers, a CMake package and a pkg-config file, the Python module
# and the README. Included at the end of the top-level CMakeLists.txt, once
# every target exists.
include(CMakePackageConfigHelpers)

set(VOKT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vokt CACHE STRING
    "Where the CMake package goes, under the prefix")
if(WIN32)
  # Beside vokt.dll, where the module looks first.
  set(vokt_python_default ${CMAKE_INSTALL_BINDIR})
  set(vokt_readme_dir .)
else()
  set(vokt_python_default lib/python3/dist-packages)
  set(vokt_readme_dir ${CMAKE_INSTALL_DOCDIR})
endif()
set(VOKT_INSTALL_PYTHONDIR ${vokt_python_default} CACHE STRING
    "Where the Python module goes, under the prefix")

set(vokt_programs vokt)
if(TARGET quorvane)
  list(APPEND vokt_programs quorvane)
endif()
install(TARGETS ${vokt_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS vokt_codec vokt_codec_shared EXPORT voktTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header IN LISTS VOKT_PUBLIC_HEADERS)
  if(header MATCHES "/vokt/[^/]+$")
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vokt)
  else()
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
endforeach()

install(EXPORT voktTargets NAMESPACE vokt:: DESTINATION ${VOKT_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/voktConfig.cmake.in
  ${PROJECT_BINARY_DIR}/voktConfig.cmake INSTALL_DESTINATION ${VOKT_INSTALL_CMAKEDIR})
# Within a major version the interface only grows.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/voktConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/voktConfig.cmake ${PROJECT_BINARY_DIR}/voktConfigVersion.cmake
  DESTINATION ${VOKT_INSTALL_CMAKEDIR})

file(RELATIVE_PATH VOKT_PC_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VOKT_PC_PREFIX "${VOKT_PC_PREFIX}")
file(RELATIVE_PATH VOKT_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH VOKT_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${PROJECT_SOURCE_DIR}/cmake/vokt.pc.in ${PROJECT_BINARY_DIR}/vokt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vokt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/bindings/python/vokt.py DESTINATION ${VOKT_INSTALL_PYTHONDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${vokt_readme_dir})

# cpack: a Debian package of a Linux build, a zip of a Windows one.
set(VOKT_PACKAGE_CONTACT "vokt developers <vokt@vokt.invalid>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME vokt)
set(CPACK_PACKAGE_VENDOR vokt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Quorvane packed-stream tool and codec library (C, C++, Python)")
set(CPACK_PACKAGE_CONTACT ${VOKT_PACKAGE_CONTACT})
set(CPACK_PACKAGE_HOMEPAGE_URL ${VOKT_SITE_URL})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends from what the binaries link (dpkg-shlibdeps), and a shlibs file
  # so that packages built against libvokt.so.1 depend on this one.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
endif()
include(CPack)
