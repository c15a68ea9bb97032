#include "shell/ForcedLanguage.h"

#include "platform/ProgramPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTranslator>

namespace {
const QString kBaseName = QStringLiteral("pelmora-island");
}

QTranslator *installTranslations(const QString &infoPath, const QString &translationsFolder)
{
    QString forced;
    QFile info(infoPath);
    if (info.open(QIODevice::ReadOnly))
        forced = QJsonDocument::fromJson(info.readAll()).object().value(QStringLiteral("PelmoraForcedLanguage")).toString();

    // The texts are written in Chinese: forcing Chinese, in any of its spellings ("zh",
    // "zh_CN", "zh-Hans"), means the texts as written, whatever the user's language.
    if (!forced.isEmpty() && QLocale(forced).language() == QLocale::Chinese)
        return nullptr;

    auto translator = std::make_unique<QTranslator>(qApp);
    bool loaded = false;
    // A forced language the program has no translation for is ignored, quietly.
    if (!forced.isEmpty())
        loaded = translator->load(kBaseName + QLatin1Char('_') + forced, translationsFolder);
    if (!loaded)
        loaded = translator->load(QLocale(), kBaseName, QStringLiteral("_"), translationsFolder);
    // The texts are written in Chinese; anyone else reads the English translation.
    if (!loaded && QLocale().language() != QLocale::Chinese)
        loaded = translator->load(kBaseName + QStringLiteral("_en"), translationsFolder);
    if (!loaded || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}
