# What a program needs from the static Qt of the Windows build that a shared Qt brings by itself:
# the SQLite driver, which a static Qt finds only when it is linked into the program, and Qt's own
# Chinese translations, which on Windows travel inside the program. With a shared Qt (Linux) both
# functions do nothing: Qt loads the driver from its plugin folder and the translations from
# QLibraryInfo::location(QLibraryInfo::TranslationsPath).
#   include(cmake/QuenvaroStaticQt.cmake)
#   quenvaro_link_sqlite_plugin(<executable>)
#   quenvaro_embed_qt_translations(<executable>)

# Links the SQLite driver into an executable and registers it, so that
# QSqlDatabase::addDatabase("QSQLITE") finds it. Give it each executable, not a static library:
# a registration in a library would be left out by the linker, since nothing refers to it.
function(quenvaro_link_sqlite_plugin target)
    get_target_property(qt_core_type Qt5::Core TYPE)
    if(NOT qt_core_type STREQUAL "STATIC_LIBRARY")
        return()
    endif()
    if(NOT TARGET Qt5::QSQLiteDriverPlugin)
        message(FATAL_ERROR "This static Qt has no SQLite driver (Qt5::QSQLiteDriverPlugin); "
            "build it with tools/windows.sh")
    endif()
    target_link_libraries(${target} PRIVATE Qt5::Sql Qt5::QSQLiteDriverPlugin)
endfunction()

# Builds qtbase_zh_CN.qm into a Windows executable as :/translations/qtbase_zh_CN.qm, for
#   translator.load("qtbase_zh_CN", ":/translations")
# QUENVARO_QTBASE_ZH_CN_QM is the file taken; tools/windows.sh puts it in one of the prefixes.
function(quenvaro_embed_qt_translations target)
    if(NOT WIN32)
        return()
    endif()
    find_file(QUENVARO_QTBASE_ZH_CN_QM qtbase_zh_CN.qm
        PATHS ${CMAKE_PREFIX_PATH} PATH_SUFFIXES translations
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
        DOC "Qt's Chinese translations, built into the Windows program")
    if(NOT QUENVARO_QTBASE_ZH_CN_QM)
        message(FATAL_ERROR "qtbase_zh_CN.qm is in none of the prefixes (${CMAKE_PREFIX_PATH}); "
            "tools/windows.sh installs it, or give -DQUENVARO_QTBASE_ZH_CN_QM=<file>")
    endif()
    set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt_translations.qrc)
    file(WRITE ${qrc}.in "<RCC><qresource prefix=\"/translations\">"
        "<file alias=\"qtbase_zh_CN.qm\">${QUENVARO_QTBASE_ZH_CN_QM}</file>"
        "</qresource></RCC>\n")
    # Rewritten only when it changes, so that rcc does not run again on each configure.
    configure_file(${qrc}.in ${qrc} COPYONLY)
    qt5_add_resources(resources ${qrc})
    target_sources(${target} PRIVATE ${resources})
endfunction()
