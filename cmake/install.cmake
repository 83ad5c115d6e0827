# What an installation of the system holds (cmake --install, and the package that
# cmake/package.cmake makes from it), all in the component "main":
#   bin/nalvo                          the launcher (package/nalvo.in)
#   bin/pc98 -> lib/nalvo/pc98         the front end; pc98-window and the machine's own COMMAND.COM
#                                      beside it in lib/nalvo
#   bin/nalvo-icon, nalvo-picture, nalvo-font   the icon file, picture and font tools
#   lib/nalvo/{dist,upgrade,drive}/    the programs of the machine: the distribution, the
#                                      upgrade, and what a drive has beside the installation
#   share/nalvo/{dist,upgrade,drive}/  the other files of the same three
#   share/applications, share/icons    the desktop entry and its icon at the usual sizes
#   share/man/man1                     pc98(1), nalvo(1) and nalvo-tools(1) (nalvo-icon(1)
#                                      and so on), from docs/pc98.1.md, nalvo.1.md,
#                                      nalvo-tools.1.md
#   share/doc/nalvo                    the documentation, copyright and changelog
# Nothing installed names the build or the source tree: the launcher finds the front end and
# the distributions relative to its own place, pc98 finds pc98-window beside itself.
#
# Parts: the places; the front end and the tools; the machine's files; the launcher; the
# desktop entry and its icons; the manual pages; the documentation.
if(PC98_FUZZ)
  return()   # the fuzzing build has no front end
endif()
include(GNUInstallDirs)

# --- the places ---

set(PC98_PACKAGE_NAME nalvo)
set(PC98_PACKAGE_VERSION 0.1.0)
# The package's own executables: Debian's private folder of a package under /usr/lib. The
# front end and the machine's programs are run by the package alone and linked by nothing,
# so they need no multiarch triplet.
set(PC98_INSTALL_PKGLIBDIR lib/${PC98_PACKAGE_NAME})
set(PC98_INSTALL_PKGDATADIR ${CMAKE_INSTALL_DATADIR}/${PC98_PACKAGE_NAME})
set(PC98_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${PC98_PACKAGE_NAME})
# folders made by the installation: 755 whatever the umask of the build
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(pc98_package_dir ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${pc98_package_dir})
set(pc98_data_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# --- the front end and the tools ---

install(TARGETS pc98 pc98-window RUNTIME DESTINATION ${PC98_INSTALL_PKGLIBDIR} COMPONENT main)
# the machine's own command interpreter, which pc98 looks for beside itself
if(TARGET command_com)
  install(TARGETS command_com RUNTIME DESTINATION ${PC98_INSTALL_PKGLIBDIR} COMPONENT main)
endif()
file(RELATIVE_PATH PC98_BIN_TO_LIB ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${PC98_INSTALL_PKGLIBDIR})
file(RELATIVE_PATH PC98_BIN_TO_DATA ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${PC98_INSTALL_PKGDATADIR})
# made once: a package being made from this build may be reading it
set(pc98_link)
if(IS_SYMLINK ${pc98_package_dir}/pc98)
  file(READ_SYMLINK ${pc98_package_dir}/pc98 pc98_link)
endif()
if(NOT pc98_link STREQUAL "${PC98_BIN_TO_LIB}/pc98")
  file(CREATE_LINK ${PC98_BIN_TO_LIB}/pc98 ${pc98_package_dir}/pc98 SYMBOLIC)
endif()
install(FILES ${pc98_package_dir}/pc98 DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT main)

# tool target -> its installed name
set(pc98_tools icn nalvo-icon grp nalvo-picture ftt nalvo-font)
set(pc98_installed_tools)
while(pc98_tools)
  list(POP_FRONT pc98_tools target name)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name}
    COMPONENT main)
  list(APPEND pc98_installed_tools ${CMAKE_INSTALL_BINDIR}/${name})
endwhile()
# install(PROGRAMS) does not strip as install(TARGETS) does
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(f ${pc98_installed_tools})
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\")
    endforeach()
  endif()" COMPONENT main)

# --- the machine's files ---

# pc98_install_tree(FROM NAME [FILES...]): the files of FROM (or only FILES), split into
# programs under lib and the rest under share (cmake/install_tree.cmake), at install time.
function(pc98_install_tree from name)
  install(CODE "
    set(FROM \"${from}\")
    set(NAME \"${name}\")
    set(FILES \"${ARGN}\")
    set(LIB \"${PC98_INSTALL_PKGLIBDIR}\")
    set(DATA \"${PC98_INSTALL_PKGDATADIR}\")
    set(STRIP \"${CMAKE_STRIP}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/install_tree.cmake\")" COMPONENT main)
endfunction()
pc98_install_tree(${PC98_DIST_DIR} dist)
pc98_install_tree(${PC98_UPGRADE_DIR} upgrade)
# A drive's own files beside the installation: the command interpreter at its root, and the
# files the system's environment provides in the installation directory (data/).
if(TARGET command_com)
  pc98_install_tree(${PC98_DRIVE_A} drive COMMAND.COM)
endif()
get_property(pc98_drive_extras GLOBAL PROPERTY PC98_DRIVE_EXTRAS)
if(pc98_drive_extras)
  pc98_install_tree(${PC98_INSTALL_DIR} drive/NALVO ${pc98_drive_extras})
endif()

# --- the launcher ---

# the installers' defaults, which the launcher's installs take (data/defaults)
install(FILES ${CMAKE_SOURCE_DIR}/data/defaults/setup.script
  ${CMAKE_SOURCE_DIR}/data/defaults/mender.script DESTINATION ${PC98_INSTALL_PKGDATADIR}
  COMPONENT main)
configure_file(${CMAKE_SOURCE_DIR}/package/nalvo.in ${pc98_package_dir}/nalvo @ONLY)
install(PROGRAMS ${pc98_package_dir}/nalvo DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT main)

# --- the desktop entry and its icons ---

# The icon: the system's own icon of the computer (icon 0 of NALVO.ICN) as a 32 x 32 PNG,
# scaled by whole steps of pixels where it grows and averaged where it shrinks.
find_program(PC98_CONVERT convert REQUIRED)
set(pc98_icon_sizes 16 24 32 48 64 128 256)
set(pc98_icon_dir ${pc98_package_dir}/icons)
set(pc98_icon_commands)
set(pc98_icon_outputs)
foreach(size IN LISTS pc98_icon_sizes)
  set(png ${pc98_icon_dir}/${size}x${size}/apps/${PC98_PACKAGE_NAME}.png)
  list(APPEND pc98_icon_outputs ${png})
  if(size LESS 32)
    set(filter Box)
  else()
    set(filter Point)
  endif()
  list(APPEND pc98_icon_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pc98_icon_dir}/${size}x${size}/apps
    COMMAND ${PC98_CONVERT} ${pc98_icon_dir}/icon.png -filter ${filter}
      -resize ${size}x${size} -strip -define png:exclude-chunks=date,time ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    COMPONENT main)
endforeach()
add_custom_command(OUTPUT ${pc98_icon_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pc98_icon_dir}
  COMMAND icn export ${PC98_INSTALL_DIR}/NALVO.ICN 0 ${pc98_icon_dir}/icon.png
  ${pc98_icon_commands}
  DEPENDS icn icon_file ${PC98_INSTALL_DIR}/NALVO.ICN
  COMMENT "Making the desktop entry's icons")
install(FILES ${CMAKE_SOURCE_DIR}/package/nalvo.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT main)

# --- the manual pages ---

# One source each, in docs/ with the rest of the documentation: markdown made into man with
# pandoc, compressed as Debian installs manual pages.
find_program(PC98_PANDOC pandoc REQUIRED)
find_program(PC98_GZIP gzip REQUIRED)
set(pc98_man_outputs)
foreach(page pc98 nalvo nalvo-tools)
  set(source ${CMAKE_SOURCE_DIR}/docs/${page}.1.md)
  set(man ${pc98_package_dir}/man/${page}.1)
  add_custom_command(OUTPUT ${man}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pc98_package_dir}/man
    COMMAND ${PC98_PANDOC} --standalone --from markdown --to man
      --metadata "footer=${PC98_PACKAGE_NAME} ${PC98_PACKAGE_VERSION}" -o ${man} ${source}
    COMMAND ${PC98_GZIP} -9 -n -f -k ${man}
    DEPENDS ${source}
    COMMENT "Making the manual page ${page}(1)")
  list(APPEND pc98_man_outputs ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT main)
endforeach()
# each tool's name leads to nalvo-tools(1)
foreach(tool nalvo-icon nalvo-picture nalvo-font)
  set(link ${pc98_package_dir}/man/${tool}.1.gz)
  if(NOT IS_SYMLINK ${link})
    file(MAKE_DIRECTORY ${pc98_package_dir}/man)
    file(CREATE_LINK nalvo-tools.1.gz ${link} SYMBOLIC)
  endif()
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT main)
endforeach()

# --- the documentation ---

set(pc98_changelog ${pc98_package_dir}/changelog.gz)
add_custom_command(OUTPUT ${pc98_changelog}
  COMMAND ${PC98_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/package/changelog > ${pc98_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/package/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_files ALL DEPENDS ${pc98_icon_outputs} ${pc98_man_outputs}
  ${pc98_changelog})
install(FILES ${CMAKE_SOURCE_DIR}/package/copyright ${pc98_changelog}
  DESTINATION ${PC98_INSTALL_DOCDIR} COMPONENT main)
file(GLOB pc98_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${pc98_docs} DESTINATION ${PC98_INSTALL_DOCDIR}
  PERMISSIONS ${pc98_data_mode} COMPONENT main)
install(FILES ${CMAKE_SOURCE_DIR}/package/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PC98_PACKAGE_NAME}
  COMPONENT main)
