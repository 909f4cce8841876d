# The Debian package: `cpack -G DEB` in the build folder makes cobalune_<version>_<arch>.deb.
# It holds what `cmake --install` puts in place (the launcher, its menu entry, icons and
# AppStream description) under /usr. Its dependencies come from the libraries the launcher
# links (dpkg-shlibdeps, from dpkg-dev), plus the CJK font the Chinese interface text needs.
if(COBALUNE_CORE_ONLY)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cobalune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Cobalune)
set(CPACK_PACKAGE_CONTACT "Cobalune <support@cobalune.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sign in to Cobalune and open it in your browser")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package is for the processor the program is built for: the compiler's multiarch triplet
# (x86_64-linux-gnu, aarch64-linux-gnu) names it to dpkg-architecture. Without that tool cpack
# asks dpkg, which names the machine's own.
if(CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE cobalune_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE cobalune_deb_arch_status ERROR_QUIET)
  if(cobalune_deb_arch_status EQUAL 0 AND cobalune_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${cobalune_deb_arch})
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.cobalune.com/)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Cobalune launcher shows the Cobalune login page in a small window and
tries the next login address by itself when one does not answer. Once you are
signed in, Cobalune opens in your usual web browser and the launcher closes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-noto-cjk)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
