# `cpack -G DEB` in a build tree makes tamrak_<version>_<arch>.deb: the
# library, header, pkg-config and CMake files, the CLI with its man page and
# completion, the programs with their desktop files and icons, the udev rule
# where udev reads it and the Python package in Debian's dist-packages. The
# install rules run with the prefix /usr under DESTDIR, so that each finds
# its Debian place (the Python package asks /usr/bin/python3; the rule goes
# to udev's folder). Configure with -DCMAKE_INSTALL_PREFIX=/usr for the
# multiarch library folder; scripts/package.sh does.
if(NOT UNIX OR APPLE OR CMAKE_CROSSCOMPILING)
  return()
endif()

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: the build is configured for ${CMAKE_INSTALL_PREFIX}; the .deb installs "
                 "under /usr with the library in /usr/${CMAKE_INSTALL_LIBDIR} "
                 "(-DCMAKE_INSTALL_PREFIX=/usr gives Debian's multiarch folder)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamrak)
set(CPACK_PACKAGE_VENDOR Tamrak)
set(CPACK_PACKAGE_CONTACT "Tamrak developers <tamrak@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "USB 2.0 data-acquisition devices: library, command-line tool and programs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Drives the Penwick family of USB 2.0 data-acquisition devices through a C\n"
    "interface (libtamrak, with pkg-config and CMake files), and carries the\n"
    "`tamrak` command-line tool (CSV, HDF5, sigrok session and raw output), the\n"
    "scope and dialog programs, the udev rule that lets users open the devices,\n"
    "and the Python package `tamrak`. TAMRAK_SIMULATE=N gives N virtual devices.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)  # the prefix the install rules see under DESTDIR
set(CPACK_SET_DESTDIR ON)  # the rules see the prefix /usr, and absolute folders (udev's) are kept
set(CPACK_STRIP_FILES ON)

# The shared libraries' packages from the binaries (dpkg-shlibdeps), and a
# shlibs file for libtamrak, with the ldconfig trigger that goes with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The Python package needs NumPy; sigrok-cli and PulseView open the .sr files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sigrok-cli, pulseview")

# The loader's cache learns of libtamrak (the postinst CPack would make for
# that is replaced by this one); udev reads a new rule once told to, and
# devices already plugged in get it on the trigger.
set(tamrak_deb_dir ${PROJECT_BINARY_DIR}/debian)
file(WRITE ${tamrak_deb_dir}/postinst [=[#!/bin/sh
set -e
if [ "$1" = configure ]; then
  ldconfig
fi
if [ "$1" = configure ] && command -v udevadm >/dev/null 2>&1 && [ -d /run/udev ]; then
  udevadm control --reload || true
  udevadm trigger --subsystem-match=usb --action=add || true
fi
]=])
file(CHMOD ${tamrak_deb_dir}/postinst PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                   WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${tamrak_deb_dir}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
