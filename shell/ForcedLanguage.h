#pragma once

#include "platform/ProgramPaths.h"

#include <QString>

class QTranslator;

// The program's translations: the one named by "PelmoraForcedLanguage" in the program's
// Info resource when that translation exists (it then replaces the user's language for
// every text), else Chinese on a Chinese desktop and English on any other. Qt's own
// translation for the same language is installed with it. Returns the program's
// translator, or null when none loaded; the application owns it, and deleting it removes
// both.
QTranslator *installTranslations(const QString &infoPath = QStringLiteral(":/pelmora/Info.json"),
                                 const QString &translationsFolder = pelmora::programDataPath(QStringLiteral("translations")));
