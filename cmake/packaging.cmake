# The Debian package of the whole kit, built by CPack (`./kit package`, or
# `cpack -G DEB --config <build>/CPackConfig.cmake`).
#
# Programs, manual pages, units and samples go under the package's /usr
# whatever the build's own install prefix; the few files whose place is
# fixed under /etc (see packaging/CMakeLists.txt) go to /etc and are the
# package's configuration files.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME netkit)
set(CPACK_PACKAGE_VENDOR "netkit developers")
set(CPACK_PACKAGE_CONTACT "netkit developers <netkit@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "small network and administration daemons and tools")
set(CPACK_PACKAGE_DESCRIPTION
  "BOOTP server and relay, RMP boot server, ARP probe and guard, SFTP server,
host-based signing and token helpers for the SSH client and agent, routing
daemon control client, deferred-job runner, five ONC RPC host-information
daemons and a connection-logging wrapper for the super-server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link, by their Debian 12 package names
# (the package test checks every program's needed libraries against this
# list; the wrapper library is linked statically, so it is not among them),
# the port mapper the RPC daemons register with, and the PAM configuration
# the job runner's service includes.
set(KIT_DEB_DEPENDS
  libc6 libstdc++6 libgcc-s1
  libpcap0.8 libnet1 libssl3 libpam0g libtirpc3 libmnl0
  libpam-runtime libpam-modules rpcbind)
list(JOIN KIT_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xinetd | inet-superserver")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-mta | mail-transport-agent")

# Everything installed under /etc is a configuration file of the package.
file(GLOB _kit_conffiles RELATIVE ${CMAKE_SOURCE_DIR}/packaging
  ${CMAKE_SOURCE_DIR}/packaging/pam/* ${CMAKE_SOURCE_DIR}/packaging/default/*)
list(TRANSFORM _kit_conffiles REPLACE "^pam/" "/etc/pam.d/")
list(TRANSFORM _kit_conffiles REPLACE "^default/" "/etc/default/")
list(SORT _kit_conffiles)
list(JOIN _kit_conffiles "\n" _kit_conffiles_text)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${_kit_conffiles_text}\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
