#include "shell/ForcedLanguage.h"

#include "platform/ProgramPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
const QString kBaseName = QStringLiteral("pelmora-island");
const QString kChinese = QStringLiteral("zh_CN");

bool isChinese(const QString &language)
{
    return QLocale(language).language() == QLocale::Chinese;
}
} // namespace

QTranslator *installTranslations(const QString &infoPath, const QString &translationsFolder)
{
    QString forced;
    QFile info(infoPath);
    if (info.open(QIODevice::ReadOnly))
        forced = QJsonDocument::fromJson(info.readAll()).object().value(QStringLiteral("PelmoraForcedLanguage")).toString();

    // One language throughout: Chinese on a Chinese desktop (or when Chinese is forced, in
    // any of its spellings: "zh", "zh_CN", "zh-Hans"), else the forced language when the
    // program has it, else English. Most texts are written in Chinese and some in English,
    // so each language has its file: the Chinese one turns the English-written texts into
    // Chinese and leaves the others as written.
    auto translator = std::make_unique<QTranslator>(qApp);
    bool loaded = false;
    if (!forced.isEmpty())
        loaded = translator->load(kBaseName + QLatin1Char('_') + (isChinese(forced) ? kChinese : forced),
                                  translationsFolder);
    // A forced language the program has no translation for is ignored, quietly.
    if (!loaded && QLocale().language() == QLocale::Chinese)
        loaded = translator->load(kBaseName + QLatin1Char('_') + kChinese, translationsFolder);
    if (!loaded)
        loaded = translator->load(kBaseName + QStringLiteral("_en"), translationsFolder);
    if (!loaded || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;

    // Qt's own texts (the colour and file dialogs' buttons and labels) in the same language.
    // A child of the program's translator, so that the two go together.
    const QString shown = isChinese(translator->language()) ? kChinese : translator->language();
    auto *qt = new QTranslator(translator.get());
    if (qt->load(QStringLiteral("qtbase_") + shown, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    return translator.release();
}
