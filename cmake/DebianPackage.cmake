# SPDX-License-Identifier: MIT
# The Debian package made by `cpack -G DEB` in a build configured for the prefix /usr: the
# program and its man page, the plug-in, the libraries with their headers and CMake and
# pkg-config files, and the Python package where Debian's python3 finds it.
set(CPACK_PACKAGE_NAME crossweave)
set(CPACK_PACKAGE_VENDOR "Crossweave developers")
set(CPACK_PACKAGE_CONTACT "Crossweave developers <crossweave@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes straight-line graph drawings planar")
set(CPACK_PACKAGE_DESCRIPTION
  "Crossweave finds every crossing of a straight-line graph drawing, adds a node at each and
replaces each crossed edge by a chain through its crossings. This package holds the command-line
program crossweave (GraphML, GEXF, DOT, node-link JSON, GML), the Crossweave plug-in of the Brimel
host framework with the host's core library, the planarization library with its C++ headers,
CMake package and pkg-config file, and the Python 3 package crossweave.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' own dependencies from their ELF files; the project's libraries are its own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# The extension is built for one Python version: the package needs that one.
if(CROSSWEAVE_BUILD_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  math(EXPR pythonNextMinor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), \
python3 (<< ${Python3_VERSION_MAJOR}.${pythonNextMinor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-networkx")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-igraph, python3-tqdm")
# Python writes byte code beside the package when it imports it; removal takes it away too.
if(CROSSWEAVE_BUILD_PYTHON)
  set(debianPythonPackageDir ${CMAKE_INSTALL_PREFIX}/${CROSSWEAVE_PYTHON_INSTALL_DIR}/crossweave)
  if(IS_ABSOLUTE ${CROSSWEAVE_PYTHON_INSTALL_DIR})
    set(debianPythonPackageDir ${CROSSWEAVE_PYTHON_INSTALL_DIR}/crossweave)
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian-prerm.in ${PROJECT_BINARY_DIR}/debian/prerm
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/prerm)
endif()
include(CPack)
