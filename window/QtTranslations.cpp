/*
 * Joins loading and installing with a short circuit, so a translator that failed to load is never
 * installed.
 */
#include "window/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace phugoid {

bool InstallQtTranslations()
{
    static QTranslator translator;  // installed for the application's life
    return translator.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
           QCoreApplication::installTranslator(&translator);
}

}  // namespace phugoid
