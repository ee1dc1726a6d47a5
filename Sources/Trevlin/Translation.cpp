/*
 * Loads the first translation found in the given folders and puts it in place of the one installed
 * before.
 */
#include "Translation.h"

#include <QDir>
#include <QTranslator>

#include <memory>

namespace trevlin {

QStringList translationFolders(const QString& executableFolder) {
    return {executableFolder + "/translations", QDir::cleanPath(executableFolder + "/../share/trevlin/translations")};
}

bool installTranslation(QCoreApplication& app, const QLocale& locale, const QStringList& folders) {
    // One translator at a time: a second call replaces the first.
    static QTranslator* installed = nullptr;
    auto translator = std::make_unique<QTranslator>();
    for (const QString& folder : folders) {
        // A failed load leaves this translator free for the next folder; if none loads, it is
        // freed and the translation already installed stays.
        if (!translator->load(locale, "trevlin", "_", folder)) continue;
        if (installed) app.removeTranslator(installed);
        delete installed;
        installed = translator.release();
        app.installTranslator(installed);
        return true;
    }
    return false;
}

}  // namespace trevlin
