# Installs the zsh completion (run by `cmake --install` and CPack, with
# VANTREL_ZSH_COMPLETION, the file, and VANTREL_INSTALL_DATADIR, the
# GNUInstallDirs data directory, set before it).
#
# zsh looks for completions under its own prefix's share/zsh/site-functions
# (Debian's zsh: /usr/local/share/zsh/site-functions), and Debian's zsh looks
# for its packages' completions in /usr/share/zsh/vendor-completions, with no
# site-functions under /usr. So _vantrel goes to vendor-completions under the
# prefix /usr (the Debian package) and to site-functions under any other.
# The prefix that counts is the install's own, which is known only now.
set(datadir "${VANTREL_INSTALL_DATADIR}")
if(NOT IS_ABSOLUTE "${datadir}")
  set(datadir "${CMAKE_INSTALL_PREFIX}/${datadir}")
endif()
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr")
  set(zsh_dir vendor-completions)
else()
  set(zsh_dir site-functions)
endif()
file(INSTALL DESTINATION "${datadir}/zsh/${zsh_dir}" TYPE FILE FILES "${VANTREL_ZSH_COMPLETION}")
