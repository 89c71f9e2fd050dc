# The Debian package, made by CPack from the install rules: `cpack -G DEB` in
# the build folder writes ombrel_<version>_<arch>.deb there.
#
# The package runs no scripts of its own: the caches of the desktop entries,
# the file types and the icons are rebuilt by the file triggers of the
# packages that own them (desktop-file-utils, shared-mime-info,
# gtk-update-icon-cache), which dpkg sets off once it has put files into
# their folders.

# The package's own documents, where Debian looks for them; a plain install
# carries them too.
set(OMBREL_PACKAGE_MAINTAINER "The Ombrel developers <maintainers@ombrel.invalid>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
configure_file(changelog.in changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
                   COMMAND ${OMBREL_GZIP} -9 -n -c changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ombrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_VENDOR "The Ombrel developers")
set(CPACK_PACKAGE_CONTACT "${OMBREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# ombrel_1.0_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, and the versions it needs, taken from the
# program itself by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ombrel --edit falls back on sensible-editor when neither VISUAL nor EDITOR is
# set; libacl and libattr are loaded when first called, so shlibdeps does not
# see them in the program; shlibdeps adds the linked libraries after these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sensible-utils, libacl1, libattr1")
# The file picker and the fields' menus speak Russian with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypt files in place with RC4, or show their MD5 digests")
# CPack puts the summary first, and indents these lines under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ombrel reads and writes the files encrypted by an old Windows program,
byte for byte, Russian keys included, so that they can be opened, changed
and encrypted again on Linux. Its one small window encrypts a file in place
under a key, decrypts a file encrypted before, or shows a file's MD5 digest;
the ombrel command does the same on many files at once.

RC4 is there for compatibility with those files, not for strong secrecy.")
include(CPack)
