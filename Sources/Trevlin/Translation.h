// Trevlin in the user's language: the compiled translation (a .qm file made
// by Qt's lrelease) for a locale, looked for in a few folders.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace trevlin {

/// Where translations are looked for, in order: a `translations` folder
/// beside the executable (a build or an unpacked tree), then the install
/// prefix's share/trevlin/translations.
QStringList translationFolders(const QString& executableFolder);

/// Installs `trevlin_<locale>.qm` from the first folder that has one for
/// `locale` (or for its language alone: `de` serves de_AT) and returns
/// whether one was found. Without one the texts stay in English. The
/// translation lives as long as the program.
bool installTranslation(QCoreApplication& app, const QLocale& locale, const QStringList& folders);

}  // namespace trevlin
