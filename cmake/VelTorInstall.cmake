# Where `cmake --install` puts each deliverable (GNUInstallDirs under the chosen prefix):
#   <libdir>/libVelTorSDKWrapper.so.1 (+ the link .so)   the SDK library
#   <includedir>/veltor/veltor_api.h, ...                 its headers
#   <libdir>/veltor/VelTor.app/                           the runtime bundle, shaped as in the build
#   <libdir>/veltor/VelTorContainer (+ its two images)    the sample host
#   <bindir>/veltor_packer                                the package tool
#   <libdir>/pkgconfig/veltor-sdk.pc, <libdir>/cmake/VelTorSDK/   for hosts that build against it
#   <docdir>/examples/minimal_host/                       the minimal host's sources
include(GNUInstallDirs)

set(VELTOR_INSTALL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/veltor)
set(VELTOR_INSTALL_BUNDLE_DIR ${VELTOR_INSTALL_PRIVATE_DIR}/VelTor.app)
set(VELTOR_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/veltor)
set(VELTOR_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelTorSDK)
set(VELTOR_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/veltor-sdk)
