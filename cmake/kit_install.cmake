# The kit for others, installed as the component "dev": what a person needs to write an
# accessory outside our tree.
#
#   include/nalvo-kit/      the kit's headers (kit/), the platform headers a program includes
#                           (machine/platform.h and what it includes), the note format, the
#                           text-screen tools' pictures and panels (install/install.h)
#   lib/nalvo-kit/          the static libraries: the kit, the machine (and its character
#                           set), the machine's start-up code for programs, the text-screen
#                           tools' routines
#   lib/cmake/NalvoKit/     the CMake package: find_package(NalvoKit) gives the imported
#                           libraries and nalvo_accessory(), which builds an accessory
#   lib/pkgconfig/          nalvo-kit.pc, for makefiles
#   share/nalvo-kit/examples/   the sample accessory APNALVO and the Backdrop Painter BDPAINT,
#                           each with a CMakeLists.txt and a makefile
#
# Every path the package and the pkg-config file name is relative to the file itself, so the
# prefix can be moved. The library paths of libpng and zlib are found anew where the kit is
# used (their static archives: accessories are linked whole).
if(PC98_FUZZ)   # the fuzzing build makes only the libraries its targets link
  return()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NALVO_KIT_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/nalvo-kit)
set(NALVO_KIT_LIBDIR ${CMAKE_INSTALL_LIBDIR}/nalvo-kit)
set(NALVO_KIT_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/NalvoKit)
set(NALVO_KIT_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(NALVO_KIT_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/nalvo-kit/examples)
set(NALVO_KIT_VERSION "${PROJECT_VERSION}")
if(NOT NALVO_KIT_VERSION)
  set(NALVO_KIT_VERSION 1.0)
endif()
# A kit built with the sanitizers is used with them (and without -static).
set(NALVO_KIT_SANITIZE ${PC98_SANITIZE})
if(PC98_SANITIZE)
  set(NALVO_KIT_PC_CFLAGS "-fsanitize=address,undefined -fno-omit-frame-pointer ")
  set(NALVO_KIT_PC_LINK -fsanitize=address,undefined)
else()
  set(NALVO_KIT_PC_CFLAGS "")
  set(NALVO_KIT_PC_LINK -static)
endif()
# The symbol that links the accessory note in, as kit/shell.h names it.
file(STRINGS ${CMAKE_SOURCE_DIR}/kit/shell.h note_line REGEX "define ACCESSORY_NOTE_SYMBOL")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" ACCESSORY_NOTE_SYMBOL "${note_line}")

# --- headers ---
file(GLOB kit_headers ${CMAKE_SOURCE_DIR}/kit/*.h)
install(FILES ${kit_headers} DESTINATION ${NALVO_KIT_INCLUDEDIR}/kit COMPONENT dev)
install(FILES
  ${CMAKE_SOURCE_DIR}/machine/platform.h ${CMAKE_SOURCE_DIR}/machine/hw.h
  ${CMAKE_SOURCE_DIR}/machine/memory_map.h
  ${CMAKE_SOURCE_DIR}/machine/dos.h ${CMAKE_SOURCE_DIR}/machine/dos_errors.h
  ${CMAKE_SOURCE_DIR}/machine/program_note.h
  DESTINATION ${NALVO_KIT_INCLUDEDIR}/machine COMPONENT dev)
install(FILES ${CMAKE_SOURCE_DIR}/install/install.h
  DESTINATION ${NALVO_KIT_INCLUDEDIR}/install COMPONENT dev)

# --- libraries ---
install(TARGETS kit machine machine_charset machine_crt0 install_common
  ARCHIVE DESTINATION ${NALVO_KIT_LIBDIR} COMPONENT dev)

# --- the CMake package and the pkg-config file ---
# The prefix as seen from the package's folder and from the pkg-config file's folder.
file(RELATIVE_PATH NALVO_KIT_CMAKE_TO_PREFIX /prefix/${NALVO_KIT_CMAKEDIR} /prefix)
file(RELATIVE_PATH NALVO_KIT_PC_TO_PREFIX /prefix/${NALVO_KIT_PKGCONFIGDIR} /prefix)
set(kit_gen ${CMAKE_BINARY_DIR}/kit_package)
configure_file(${CMAKE_SOURCE_DIR}/cmake/NalvoKitConfig.cmake.in ${kit_gen}/NalvoKitConfig.cmake @ONLY)
write_basic_package_version_file(${kit_gen}/NalvoKitConfigVersion.cmake
  VERSION ${NALVO_KIT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_SOURCE_DIR}/cmake/nalvo-kit.pc.in ${kit_gen}/nalvo-kit.pc @ONLY)
install(FILES ${kit_gen}/NalvoKitConfig.cmake ${kit_gen}/NalvoKitConfigVersion.cmake
  DESTINATION ${NALVO_KIT_CMAKEDIR} COMPONENT dev)
install(FILES ${kit_gen}/nalvo-kit.pc DESTINATION ${NALVO_KIT_PKGCONFIGDIR} COMPONENT dev)

# --- the examples ---
install(FILES
  ${CMAKE_SOURCE_DIR}/data/dist/PRODUCT/APNALVO.C ${CMAKE_SOURCE_DIR}/data/dist/PRODUCT/APNALVO.H
  ${CMAKE_SOURCE_DIR}/data/dist/PRODUCT/MAKEFILE.REF
  ${CMAKE_SOURCE_DIR}/kit/examples/APNALVO/CMakeLists.txt
  DESTINATION ${NALVO_KIT_EXAMPLESDIR}/APNALVO COMPONENT dev)
install(FILES
  ${CMAKE_SOURCE_DIR}/kit/examples/BDPAINT/BDPAINT.C
  ${CMAKE_SOURCE_DIR}/kit/examples/BDPAINT/MAKEFILE
  ${CMAKE_SOURCE_DIR}/kit/examples/BDPAINT/CMakeLists.txt
  DESTINATION ${NALVO_KIT_EXAMPLESDIR}/BDPAINT COMPONENT dev)
