# The Debian packages (cpack -G DEB, as scripts/package runs it) of what cmake/install.cmake
# and the kit's own install rules install: one package a component, "main" as nalvo and,
# when the kit's rules have installed anything in the component "dev", nalvo-dev. CPack is
# set up at the end of the top-level CMakeLists.txt (cmake_language(DEFER)), so that every
# install rule of the tree, whichever file adds it, is known by then. Not in the sanitizer
# and fuzzing builds, whose programs are not for others.
if(PC98_SANITIZE OR PC98_FUZZ)
  return()
endif()

function(pc98_set_up_cpack)
  get_cmake_property(components COMPONENTS)
  set(packaged)
  foreach(c IN LISTS components)
    if(c STREQUAL "main" OR c STREQUAL "dev")
      list(APPEND packaged ${c})
    else()
      message(WARNING "install rules of the component '${c}' go into no package")
    endif()
  endforeach()
  set(CPACK_COMPONENTS_ALL ${packaged})
  if("dev" IN_LIST packaged)
    # every Debian package has its copyright and changelog in its own doc folder
    install(FILES ${CMAKE_SOURCE_DIR}/package/copyright ${pc98_changelog}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PC98_PACKAGE_NAME}-dev COMPONENT dev)
    install(FILES ${CMAKE_SOURCE_DIR}/package/lintian-overrides-dev
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PC98_PACKAGE_NAME}-dev
      COMPONENT dev)
    # the build's own install of the kit (kit/examples) installs that changelog too
    if(TARGET kit_examples)
      add_dependencies(kit_examples package_files)
    endif()
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ${PC98_PACKAGE_NAME})
  set(CPACK_PACKAGE_VERSION ${PC98_PACKAGE_VERSION})
  set(CPACK_PACKAGE_VENDOR "the Nalvo workshop")
  set(CPACK_PACKAGE_CONTACT "the Nalvo workshop <nalvo@users.noreply.github.com>")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends from the shared libraries the programs link, as dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  set(CPACK_DEBIAN_MAIN_PACKAGE_NAME ${PC98_PACKAGE_NAME})
  set(CPACK_DEBIAN_MAIN_PACKAGE_SECTION otherosfs)
  set(CPACK_COMPONENT_MAIN_DESCRIPTION "desktop shell suite on a simulated PC-9801
The Nalvo desktop and its accessories (icon editor, icon manager, start menu,
computer window, waste bin, installers, title program) on a simulated NEC
PC-9801 with DOS services.
.
The launcher nalvo installs the system onto a drive folder of the user's own
on its first start and boots it in a window; pc98 is the machine's front end,
which runs its programs in a window or headless from input scripts and saves
its screen as PNG. The icon, picture and font tools convert the system's
files to and from readable sources and PNG.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${PC98_PACKAGE_NAME}-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${PC98_PACKAGE_NAME} (= ${PC98_PACKAGE_VERSION})")
  set(CPACK_COMPONENT_DEV_DESCRIPTION "kit for writing accessories of the Nalvo desktop
Headers, static libraries and the start-up code of the machine's programs, with a
CMake package and a pkg-config file, for building accessories that run on the
simulated PC-9801 of the nalvo package.")
  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL pc98_set_up_cpack)
# cmake --install and cpack install what is built: scripts/package builds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
