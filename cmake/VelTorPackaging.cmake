# What a host developer builds against after `cmake --install` (veltor-sdk.pc, the CMake
# package VelTorSDK with its target VelTor::SDK, the minimal host's sources), and the Debian
# package of the whole install (`cpack -G DEB` in the build folder).
if(NOT TARGET VelTorSDKWrapper)
  return()
endif()
include(CMakePackageConfigHelpers)
set(_packaging ${CMAKE_BINARY_DIR}/packaging)

# veltor-sdk.pc names the prefix given at install time (`cmake --install --prefix`, or /usr
# in the Debian package): everything else is filled in now, the prefix by the install.
set(VELTOR_PC_PREFIX "@VELTOR_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltor-sdk.pc.in ${_packaging}/veltor-sdk.pc.in @ONLY)
set(_pc_file ${CMAKE_INSTALL_LIBDIR}/pkgconfig/veltor-sdk.pc)
install(CODE "
  set(VELTOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_pc_file}\")
  configure_file(\"${_packaging}/veltor-sdk.pc.in\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${_pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${_pc_file}\")")

install(EXPORT VelTorSDKTargets NAMESPACE VelTor:: DESTINATION ${VELTOR_INSTALL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelTorSDKConfig.cmake.in ${_packaging}/VelTorSDKConfig.cmake
  INSTALL_DESTINATION ${VELTOR_INSTALL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR VELTOR_INSTALL_BUNDLE_DIR)
# The library and the runtime check each other's version; both come from one install.
write_basic_package_version_file(${_packaging}/VelTorSDKConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${_packaging}/VelTorSDKConfig.cmake ${_packaging}/VelTorSDKConfigVersion.cmake
  DESTINATION ${VELTOR_INSTALL_CMAKE_DIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/minimal_host DESTINATION ${VELTOR_INSTALL_DOC_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VELTOR_INSTALL_DOC_DIR})

# The Debian package. dpkg-shlibdeps names the packages of the libraries the programs link;
# the list below adds what they load at run time without linking it, and nlohmann-json, which
# the installed veltor_wrapper.h includes. The package declares the
# library's soname (its shlibs file), so that hosts packaged for Debian depend on it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltor-sdk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VelTor maintainers <maintainers@veltor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VelTor SDK library and runtime for applets in host applications")
set(CPACK_PACKAGE_DESCRIPTION
  "The SDK library libVelTorSDKWrapper with its headers, pkg-config file and CMake package,
the VelTor runtime bundle that the library starts for each applet, the sample container
host and the veltor_packer package tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt5multimedia5-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, nlohmann-json3-dev")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, pkg-config")
include(CPack)
