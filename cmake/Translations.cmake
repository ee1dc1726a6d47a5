# The translation template of the app's texts: `cmake --build build --target
# trevlin_lupdate` writes build/Translations/trevlin.ts from every tr() and
# QCoreApplication::translate() in Sources/Trevlin, for translators to start
# from. Optional: without Qt's lupdate (Debian's qt6-l10n-tools) there is no
# such target, and nothing else changes.
find_program(TREVLIN_LUPDATE NAMES lupdate lupdate-qt6 HINTS /usr/lib/qt6/bin)
if(TREVLIN_LUPDATE)
  file(GLOB_RECURSE trevlin_translated_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/Sources/Trevlin/*.cpp ${CMAKE_SOURCE_DIR}/Sources/Trevlin/*.h)
  list(SORT trevlin_translated_sources)
  add_custom_target(trevlin_lupdate
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/Translations
    COMMAND ${TREVLIN_LUPDATE} -locations relative -no-obsolete ${trevlin_translated_sources}
            -ts ${CMAKE_BINARY_DIR}/Translations/trevlin.ts
    COMMENT "Translation template ${CMAKE_BINARY_DIR}/Translations/trevlin.ts"
    VERBATIM)
endif()
