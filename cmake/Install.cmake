# Install rules: the programs and the files they ship with, laid out so that the installed
# programs find their asset root by the rule of core/assets.h.
#   Windows (the installer's staging folder): programs and data side by side,
#     <prefix>/ZentavoHQ-Server.exe, <prefix>/assets/icons/, <prefix>/hub/web/static/.
#   Unix prefix: programs in <prefix>/bin, data in <prefix>/share/zentavohq (../share/zentavohq
#     from the programs), plus the desktop entry and the hicolor icon for the menu, and on Linux
#     the systemd unit of the hub service (disabled until the operator enables it).
# The database is never installed: the programs create it in their data folder at first start.
include(GNUInstallDirs)

if(WIN32)
    set(ZENTAVO_INSTALL_BINDIR .)
    set(ZENTAVO_INSTALL_DATADIR .)
    # The installer ships the console and the headless hub (stopped with Ctrl+C or Ctrl+Break);
    # the simulator is a test tool.
    set(ZENTAVO_INSTALLED_PROGRAMS ZentavoHQ-Server zentavohq-hub)
else()
    set(ZENTAVO_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
    # Fixed rather than CMAKE_INSTALL_DATADIR: the programs look exactly for ../share/zentavohq.
    set(ZENTAVO_INSTALL_DATADIR share/zentavohq)
    set(ZENTAVO_INSTALLED_PROGRAMS ZentavoHQ-Server zentavohq-hub zentavohq-agent-sim)
endif()

foreach(program ${ZENTAVO_INSTALLED_PROGRAMS})
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${ZENTAVO_INSTALL_BINDIR})
    endif()
endforeach()

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/zentavohq.ico
              ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/zentavohq.png
        DESTINATION ${ZENTAVO_INSTALL_DATADIR}/assets/icons)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/hub/web/static/
        DESTINATION ${ZENTAVO_INSTALL_DATADIR}/hub/web/static)

if(NOT WIN32)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/zentavohq-server.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/zentavohq.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # lib/systemd/system under the package's /usr prefix: /usr/lib/systemd/system.
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/zentavohq-hub.service
            DESTINATION lib/systemd/system)
endif()
