# Run by CPack once it has staged the installed tree of the Debian package and
# before it packs it: adds what Debian asks of every package beside the
# installed files, which a plain `cmake --install` has no use for. These are
# the machine-readable copyright file (from LICENSE), the changelog of a
# native package, and the manual pages compressed.
if(CPACK_VANTREL_STATIC_DEPS)
  message(FATAL_ERROR "The Debian package links Debian's shared libraries: configure the build "
                      "with -DVANTREL_STATIC_DEPS=OFF (scripts/package does).")
endif()

# A directory of the staged tree, for an install directory relative to the
# prefix or absolute.
function(staged out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${CPACK_TEMPORARY_DIRECTORY}${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

function(gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

staged(doc "${CPACK_VANTREL_DOCDIR}")
staged(man "${CPACK_VANTREL_MANDIR}")

# copyright: the licence of LICENSE as the Expat licence of the whole tree.
file(READ "${CPACK_VANTREL_SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the licence text")
endif()
set(holder "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " text "${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" text "${text}")
string(REPLACE "\n \n" "\n .\n" text "${text}")
file(WRITE "${doc}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     " ${text}\n")

# changelog.gz: a native package's changelog, one entry for this version
# (its date follows SOURCE_DATE_EPOCH when that is set).
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n"
     "\n"
     "  * Release ${CPACK_PACKAGE_VERSION}.\n"
     "\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
gzip("${doc}/changelog")

file(GLOB_RECURSE pages "${man}/*.[1-9]")
foreach(page IN LISTS pages)
  gzip("${page}")
endforeach()
