# What `cmake --install` puts under the prefix, and the packages `cpack`
# makes of it: the program(s), the codec library (shared and static) with its
# public headers, a CMake package and a pkg-config file, the Python module,
# the man pages, and the README, NEWS and LICENSE. Included at the end of
# the top-level CMakeLists.txt, once every target exists.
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

install(TARGETS vokt_static vokt_codec_shared EXPORT voktTargets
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

# The Python module. The installed copy knows the way from its folder to the
# library's, so it loads the library of its own prefix whatever the loader's
# path is.
#
# Its folder: Debian's Python reads lib/python3/dist-packages under /usr
# (the Debian package), but under /usr/local only lib/python3.X/dist-packages.
# So an install into /usr/local (the default prefix) takes that folder of
# the system's python3 when it has one; any other prefix takes
# VOKT_INSTALL_PYTHONDIR, and Python finds the module there through
# PYTHONPATH.
set(vokt_python_local "")
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  # The system's own python3, whose path the install must suit.
  find_program(VOKT_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(VOKT_SYSTEM_PYTHON3)
    execute_process(COMMAND ${VOKT_SYSTEM_PYTHON3} -c
      "import sys; print(next((p for p in sys.path if p.startswith('/usr/local/lib/python3') and p.endswith('/dist-packages')), ''))"
      OUTPUT_VARIABLE vokt_python_local OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^/usr/local/" "" vokt_python_local "${vokt_python_local}")
  endif()
endif()
file(RELATIVE_PATH vokt_python_to_lib /prefix/${VOKT_INSTALL_PYTHONDIR} /prefix/${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  file(RELATIVE_PATH vokt_python_to_lib /prefix/${VOKT_INSTALL_PYTHONDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
endif()
if(vokt_python_local)
  file(RELATIVE_PATH vokt_local_to_lib /prefix/${vokt_python_local} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(NOT vokt_local_to_lib STREQUAL vokt_python_to_lib)
    set(vokt_python_local "")  # one installed copy serves both folders, or only the first
  endif()
endif()
if(vokt_python_to_lib STREQUAL "")
  set(vokt_python_to_lib .)
endif()
set(vokt_python_source ${PROJECT_SOURCE_DIR}/bindings/python/vokt.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vokt_python_source})
file(READ ${vokt_python_source} vokt_python_text)
string(REPLACE "\n_INSTALLED_LIBRARY_DIR = None\n" "\n_INSTALLED_LIBRARY_DIR = \"${vokt_python_to_lib}\"\n"
       vokt_python_installed "${vokt_python_text}")
if(vokt_python_installed STREQUAL vokt_python_text)
  message(FATAL_ERROR "bindings/python/vokt.py has no line \"_INSTALLED_LIBRARY_DIR = None\"")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/python/vokt.py "${vokt_python_installed}")
install(CODE "
  set(vokt_python_dir \"${VOKT_INSTALL_PYTHONDIR}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\" AND NOT \"${vokt_python_local}\" STREQUAL \"\")
    set(vokt_python_dir \"${vokt_python_local}\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${vokt_python_dir}\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/python/vokt.py\")
")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS.md
              ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${vokt_readme_dir})
if(NOT WIN32)
  # Where Debian's tools look for a package's licence.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${vokt_readme_dir} RENAME copyright)
endif()

# The man pages: vokt's is written by hand (the program never changes);
# quorvane's is made from its own help texts at build time, so it shows the
# options this build has. A cross build cannot run quorvane and has none.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/vokt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET quorvane AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(vokt_quorvane_man ${PROJECT_BINARY_DIR}/man/quorvane.1)
  add_custom_command(OUTPUT ${vokt_quorvane_man}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:quorvane> -DVERSION=${PROJECT_VERSION}
            -DSECTIONS=${PROJECT_SOURCE_DIR}/docs/man/quorvane.sections
            -DREADME=${PROJECT_SOURCE_DIR}/README.md
            -DEXAMPLE=${PROJECT_SOURCE_DIR}/samples/marrowfen.toml
            -DOUTPUT=${vokt_quorvane_man} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS quorvane ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
            ${PROJECT_SOURCE_DIR}/docs/man/quorvane.sections ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/samples/marrowfen.toml
    COMMENT "Writing quorvane's man page")
  add_custom_target(quorvane_man ALL DEPENDS ${vokt_quorvane_man})
  install(FILES ${vokt_quorvane_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Shell completion for bash and zsh, written by quorvane itself from its
# command tree ('quorvane completion bash|zsh'), so it names exactly what
# this build has. bash-completion finds its scripts under share/ of either
# prefix; zsh reads vendor-completions under /usr (the Debian package) and
# site-functions elsewhere, so the folder is chosen when installing.
if(TARGET quorvane AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  set(vokt_completion_dir ${PROJECT_BINARY_DIR}/completion)
  add_custom_command(OUTPUT ${vokt_completion_dir}/quorvane ${vokt_completion_dir}/_quorvane
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vokt_completion_dir}
    COMMAND quorvane completion bash > ${vokt_completion_dir}/quorvane
    COMMAND quorvane completion zsh > ${vokt_completion_dir}/_quorvane
    DEPENDS quorvane
    COMMENT "Writing quorvane's shell completion")
  add_custom_target(quorvane_completion ALL
    DEPENDS ${vokt_completion_dir}/quorvane ${vokt_completion_dir}/_quorvane)
  install(FILES ${vokt_completion_dir}/quorvane
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(CODE "
    set(vokt_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(vokt_zsh_dir \"${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${vokt_zsh_dir}\" TYPE FILE
         FILES \"${vokt_completion_dir}/_quorvane\")
  ")
endif()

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
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quorvane packed-stream tool and codec library (C, C++, Python)
 quorvane unpacks, packs, inspects, finds and puts back streams of the
 Quorvane packed-stream format; vokt does what the format's original tool
 did, byte for byte. Free software under the MIT licence.")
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
