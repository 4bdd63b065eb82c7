# The Debian package: `cpack -G DEB` in a release build makes
# mlkapp_<version>_<arch>.deb with the programs (mlkapp, mlkapp-send), their
# man pages compressed as Debian does it (gzip -9n: no name or time stamp, so
# the same page gives the same bytes), and the copyright file. Only the `mlkapp` install component
# goes in, whatever else the build installs (mlkapp-web has its own rules).

# Each man page compressed as Debian does it: mlkapp.1 and mlkapp-send.1.
set(MLK_MAN_PAGES ${PROJECT_SOURCE_DIR}/src/shell/mlkapp.1 ${PROJECT_SOURCE_DIR}/src/send/mlkapp-send.1)
set(MLK_MAN_PAGES_GZ)
foreach(page IN LISTS MLK_MAN_PAGES)
  get_filename_component(name ${page} NAME)
  set(page_gz ${CMAKE_BINARY_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${page_gz}
    COMMAND gzip -9n -c ${page} > ${page_gz}
    DEPENDS ${page}
    COMMENT "Compressing the man page ${name}"
    VERBATIM)
  list(APPEND MLK_MAN_PAGES_GZ ${page_gz})
endforeach()
add_custom_target(mlkapp_man_page ALL DEPENDS ${MLK_MAN_PAGES_GZ})

install(FILES ${MLK_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT mlkapp)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT mlkapp)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mlkapp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "apply for membership of the Morlaknet! mail network")
set(CPACK_PACKAGE_DESCRIPTION
    "The membership application program of Morlaknet!, a mail network of bulletin\n\
board systems of the art scene: a full-screen form in an 80 x 25 terminal,\n\
written to a file to send in, and the network's information pages; and\n\
mlkapp-send, which sends the application on as netmail through binkd's\n\
outbound or as e-mail through sendmail.")
set(CPACK_PACKAGE_CONTACT "Morlaknet! coordinators <coordinators@morlaknet.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};mlkapp;mlkapp;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dpkg-shlibdeps, from dpkg-dev
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
