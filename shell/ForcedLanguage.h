#pragma once

#include "platform/ProgramPaths.h"

#include <QString>

class QTranslator;

// The program's translations: the one named by "PelmoraForcedLanguage" in the program's
// Info resource when that translation exists (it then replaces the user's language for
// every text), else the one for the user's language, if any. Returns the translator it
// installed, or null; the application owns it.
QTranslator *installTranslations(const QString &infoPath = QStringLiteral(":/pelmora/Info.json"),
                                 const QString &translationsFolder = programDataPath(QStringLiteral("translations")));
