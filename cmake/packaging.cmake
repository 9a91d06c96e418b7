# What `cmake --install` puts beside the executable.
#
# Every destination is a GNUInstallDirs one (included by the top
# CMakeLists.txt), so a packager's prefix and directories apply
# (CMAKE_INSTALL_PREFIX, CMAKE_INSTALL_MANDIR, ...).
include_guard(GLOBAL)

install(FILES ${PROJECT_SOURCE_DIR}/doc/vantrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/vantrel.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vantrel)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_vantrel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
