# What `cmake --install` puts beside the executable, and the Debian package
# that CPack makes from the same tree (`scripts/package` builds it).
#
# Every destination is a GNUInstallDirs one (included by the top
# CMakeLists.txt), so a packager's prefix and directories apply
# (CMAKE_INSTALL_PREFIX, CMAKE_INSTALL_MANDIR, ...).
include_guard(GLOBAL)

install(FILES ${PROJECT_SOURCE_DIR}/doc/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/vantrel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vantrel)
# zsh's completion goes where the zsh of the install's prefix looks: see
# cmake/zsh-completion.cmake, which runs at install time, when that prefix
# (`cmake --install --prefix`, CPack's) is known.
install(CODE "set(VANTREL_ZSH_COMPLETION [[${PROJECT_SOURCE_DIR}/completions/_vantrel]])
set(VANTREL_INSTALL_DATADIR [[${CMAKE_INSTALL_DATADIR}]])")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/zsh-completion.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The project has no mail address of its own yet: the reserved .invalid
# domain says so, and a packager gives theirs (scripts/package passes the
# variable of the same name from the environment).
set(VANTREL_PACKAGE_MAINTAINER "vantrel maintainers <maintainers@vantrel.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PostgreSQL connection profiles and a live monitor of sessions")
set(CPACK_PACKAGE_DESCRIPTION
    "vantrel is a terminal tool for people who look after PostgreSQL servers.
It keeps connection profiles (host, database, user, password), one file per
server, and opens a live full-screen monitor of how many sessions each
database user holds on the server chosen.

It loads libpq when it connects to a server; psql from postgresql-client is
the usual companion.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# vantrel_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executable is linked with, found by dpkg-shlibdeps, and
# libpq5, which it opens at run time where no tool can see it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libpq5)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS postgresql-client)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's own files in the staged tree: the copyright file, the changelog,
# and the manual page compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian-files.cmake)
set(CPACK_VANTREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VANTREL_STATIC_DEPS ${VANTREL_STATIC_DEPS})
set(CPACK_VANTREL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_VANTREL_MANDIR ${CMAKE_INSTALL_MANDIR})

include(CPack)
