# What `cmake --install build --prefix P` puts under P: the commands, the
# library (static and shared) with its headers, the CMake package and the
# pkg-config file, the man pages and the Python module.
include(CMakePackageConfigHelpers)

install(TARGETS vrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vrel-inspect)
  install(TARGETS vrel-inspect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/doc/vrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/vrel-inspect.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)

if(TARGET vrel_shared)
  set(vrel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vrel)
  install(TARGETS vrel_shared vrel_static EXPORT vrelTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/include/vrel/vrel.h ${CMAKE_SOURCE_DIR}/include/vrel/vrel.hpp
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vrel)
  install(EXPORT vrelTargets NAMESPACE vrel:: DESTINATION ${vrel_cmake_dir})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/vrelConfig.cmake.in
                                ${CMAKE_BINARY_DIR}/vrelConfig.cmake
                                INSTALL_DESTINATION ${vrel_cmake_dir})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/vrelConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/vrelConfig.cmake ${CMAKE_BINARY_DIR}/vrelConfigVersion.cmake
          DESTINATION ${vrel_cmake_dir})

  # The pkg-config file finds the prefix from its own place, so that it holds
  # for whatever prefix the install is given.
  cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX
             BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
             OUTPUT_VARIABLE VREL_PC_PREFIX_FROM_PCDIR)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vrel.pc.in ${CMAKE_BINARY_DIR}/vrel.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/vrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

if(TARGET vrel_python)
  install(TARGETS vrel_python LIBRARY DESTINATION ${VREL_PYTHON_INSTALL_DIR})
endif()
