# The Debian package (cpack -G DEB): the install rules of Install.cmake under /usr, with the
# runtime library packages found by dpkg-shlibdeps (package dpkg-dev), so that
# `apt-get install ./zentavohq-server_<version>_<arch>.deb` pulls in Qt and the other libraries.
# The Windows installer is made by Inno Setup from installer/zentavohq-server.iss instead.
set(CPACK_PACKAGE_NAME zentavohq-server)
set(CPACK_PACKAGE_VENDOR "ZentavoHQ")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}) # from VERSION, through project()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Operator's hub of a LAN time-and-billing system for gaming zones")
set(CPACK_PACKAGE_DESCRIPTION "ZentavoHQ Server finds and joins the agents on a zone's gaming PCs,
meters and bills every session, keeps everything in one SQLite file, and offers
a Qt console, a web companion for phones and revenue reports. The package also
holds the hub without a window (zentavohq-hub; with --service the whole hub,
web companion included, for a box without a display), its systemd service
zentavohq-hub.service (installed disabled: systemctl enable --now zentavohq-hub)
and the agent simulator (zentavohq-agent-sim).")
set(CPACK_PACKAGE_CONTACT "ZentavoHQ maintainers <maintainers@zentavohq.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zentavohq-server_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts make the service's account (adduser) and tell systemd about the unit;
# dpkg-shlibdeps adds the libraries after these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The console's sidebar and buttons show emoji and symbol glyphs, boxes without these fonts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-dejavu-core, fonts-symbola")

include(CPack)
