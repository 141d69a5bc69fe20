# `cmake --install` on Linux and macOS: figmerg-cli, its manual page, and the README, licence and
# history beside them. The Debian package and the Linux archive are made from this same tree.
include(GNUInstallDirs)

set(FIGMERG_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/figmerg-cli)
install(TARGETS figmerg-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual page names the version, so the build writes it from its template at every build
# (cmake/write_version.cmake).
install(FILES ${CMAKE_BINARY_DIR}/generated/figmerg-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${FIGMERG_DOC_DIR})
