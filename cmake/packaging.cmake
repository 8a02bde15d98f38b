# Installation beyond the programs themselves (their rules stand beside their
# targets): the manual pages, the packages, and the test that installs the
# kit and runs what it installed.
#
#   cmake --install build --prefix /usr/local
#   cpack --config build/CPackConfig.cmake -G DEB                  (Linux)
#   cpack --config build-windows/CPackConfig.cmake -G ZIP          (Windows build)
include(GNUInstallDirs)

set(KIT_PACKAGE_CONTACT "rorerar kit maintainers" CACHE STRING "Maintainer named in the packages")

if(WIN32)
  # Beside the programs' bin folder in the zip: how to run them on Windows
  # and the license, with the line ends that Notepad expects.
  set(KIT_WINDOWS_README ${CMAKE_BINARY_DIR}/README-windows.txt)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${KIT_WINDOWS_README} @ONLY NEWLINE_STYLE CRLF)
  set(KIT_WINDOWS_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${KIT_WINDOWS_LICENSE} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${KIT_WINDOWS_README} ${KIT_WINDOWS_LICENSE} DESTINATION .)
else()
  # The license in Debian's machine-readable form, where Debian keeps it.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rorerar-kit)
  # One page for both editions of the converter: rorerar-1.03(1) leads to it.
  set(KIT_MAN_SOURCE ${PROJECT_SOURCE_DIR}/man)
  set(KIT_MAN_BUILD ${CMAKE_BINARY_DIR}/man)
  set(KIT_MAN_DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(kit_program_pages rorerar.1 zadero.1)
  if(TARGET rorerar-pack)
    list(APPEND kit_program_pages rorerar-pack.1 zadero-pack.1)
  endif()
  find_program(KIT_GZIP gzip)
  if(KIT_GZIP)
    # Compressed as Debian keeps them; -n leaves the name and time out, so
    # that every build gives the same bytes.
    set(page_files)
    foreach(page ${kit_program_pages} rorerar.3)
      add_custom_command(OUTPUT ${KIT_MAN_BUILD}/${page}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${KIT_MAN_SOURCE}/${page} ${KIT_MAN_BUILD}/${page}
        COMMAND ${KIT_GZIP} -9nf ${KIT_MAN_BUILD}/${page}
        DEPENDS ${KIT_MAN_SOURCE}/${page}
        VERBATIM)
      if(page MATCHES "[.]1$")
        list(APPEND page_files ${KIT_MAN_BUILD}/${page}.gz)
      else()
        list(APPEND library_page_files ${KIT_MAN_BUILD}/${page}.gz)
      endif()
    endforeach()
    add_custom_target(kit_man_pages ALL DEPENDS ${page_files} ${library_page_files})
    # The C interface's page, with the library.
    install(FILES ${library_page_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
    file(MAKE_DIRECTORY ${KIT_MAN_BUILD})
    file(CREATE_LINK rorerar.1.gz ${KIT_MAN_BUILD}/rorerar-1.03.1.gz SYMBOLIC)
    install(FILES ${page_files} ${KIT_MAN_BUILD}/rorerar-1.03.1.gz DESTINATION ${KIT_MAN_DESTINATION})
  else()
    list(TRANSFORM kit_program_pages PREPEND ${KIT_MAN_SOURCE}/)
    install(FILES ${kit_program_pages} DESTINATION ${KIT_MAN_DESTINATION})
    install(FILES ${KIT_MAN_SOURCE}/rorerar.1 DESTINATION ${KIT_MAN_DESTINATION} RENAME rorerar-1.03.1)
    install(FILES ${KIT_MAN_SOURCE}/rorerar.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
  endif()
endif()

if(BUILD_TESTING AND NOT CMAKE_CROSSCOMPILING)
  find_program(KIT_BASH bash)
  # A program linked against the sanitized library needs the sanitizers too.
  set(kit_c_flags "")
  if(KIT_SANITIZE)
    set(kit_c_flags "-fsanitize=address,undefined")
  elseif(KIT_SANITIZE_THREAD)
    set(kit_c_flags "-fsanitize=thread")
  endif()
  add_test(NAME install
    COMMAND ${KIT_BASH} ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
            ${CMAKE_BINARY_DIR} $<CONFIG> ${PROJECT_SOURCE_DIR}/examples ${PROJECT_SOURCE_DIR}
            ${KIT_PYTHON} "${kit_c_flags}")
  # A package of sanitized programs is no package.
  if(NOT WIN32 AND NOT KIT_SANITIZE AND NOT KIT_SANITIZE_THREAD)
    add_test(NAME package
      COMMAND ${KIT_BASH} ${PROJECT_SOURCE_DIR}/tests/install/package_test.sh
              ${CMAKE_BINARY_DIR} ${KIT_PYTHON} ${PROJECT_VERSION})
  endif()
  add_test(NAME man_pages_name_every_message
    COMMAND ${KIT_BASH} ${PROJECT_SOURCE_DIR}/tests/install/man_messages_test.sh ${PROJECT_SOURCE_DIR})
  add_test(NAME man_pages_and_help_name_every_option
    COMMAND ${KIT_BASH} ${PROJECT_SOURCE_DIR}/tests/install/man_options_test.sh ${PROJECT_SOURCE_DIR}
            $<TARGET_FILE:rorerar> $<TARGET_FILE:rorerar-1.03> $<TARGET_FILE:zadero>)
endif()

set(CPACK_PACKAGE_NAME rorerar-kit)
set(CPACK_PACKAGE_VENDOR "rorerar kit")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KIT_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert HG-3 and HG-2 images to BMP files and unpack ZT archives")
set(CPACK_PACKAGE_DESCRIPTION "Three command-line programs for game files: rorerar and rorerar-1.03 write\n\
the pictures, alpha maps and embedded files of HG-3 and HG-2 images as BMP\n\
and ordinary files (edition 1.03 places each picture on its canvas);\n\
zadero extracts the entries of ZT archives. Every output is written beside\n\
its input.")
if(NOT WIN32)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n\
The same decoder as a C library (librorerar, with its header, pkg-config\n\
file and CMake package) and as a Pillow plugin for Python 3 (import rorerar;\n\
Image.open then reads HG-3 and HG-2 files).")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Debian's file name: name, version without the epoch, architecture.
  find_program(KIT_DPKG dpkg)
  set(kit_deb_architecture ${CMAKE_SYSTEM_PROCESSOR})
  if(KIT_DPKG)
    execute_process(COMMAND ${KIT_DPKG} --print-architecture OUTPUT_VARIABLE kit_deb_architecture
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(CPACK_DEBIAN_FILE_NAME ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${kit_deb_architecture}.deb)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The packages before 0.5.0 were numbered 1.4: the epoch keeps the order.
  set(CPACK_DEBIAN_PACKAGE_EPOCH 1)
  # The shared library: a shlibs file and the trigger that runs ldconfig.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-pil")
  find_program(KIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KIT_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # Without dpkg-dev the dependencies are named by hand: the shared
    # library and the plugin use the C++ runtime even where the programs
    # carry their own.
    set(kit_depends libc6 libgcc-s1 libstdc++6 zlib1g)
    if(KIT_LIBDEFLATE)
      list(APPEND kit_depends libdeflate0)
    endif()
    list(JOIN kit_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  endif()
endif()

include(CPack)
