/*
 * Checks which translator installTranslations() puts in place, given a JSON info file that may
 * force a language and a directory of translations. Its tests write that file into a temporary
 * directory, call the function and read the outcome back through QCoreApplication::translate().
 * Some source texts are written in Chinese and some in English, so a language can leave one kind
 * as written while it translates the other. Installed translators and the default locale belong to
 * the whole process, so the tests take them back once they are done with them.
 */
#include "shell/ForcedLanguage.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace ForcedLanguageTests {
// Opening for writing truncates the file, so a second call replaces the JSON of the first. The
// file closes as f goes out of scope, before installTranslations() reads it.
void writeInfo(const QString &path, const QByteArray &json)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
}
TEST(ForcedLanguage, WithoutATranslationTheTextsStayAsWritten)
{
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("Info.json"));
    // No key, an empty language, a language with no translation in this directory (it holds only
    // Info.json), and text that is not JSON: each must give nullptr.
    for (const QByteArray &json : {QByteArray("{}"), QByteArray(R"({"PelmoraForcedLanguage": ""})"),
                                   QByteArray(R"({"PelmoraForcedLanguage": "fr"})"), QByteArray("not json")}) {
        writeInfo(info, json);
        EXPECT_EQ(installTranslations(info, dir.path()), nullptr) << json.constData();
        EXPECT_EQ(QCoreApplication::translate("MenuBarExtra", "设置"), QStringLiteral("设置"));
    }
    EXPECT_EQ(installTranslations(dir.filePath(QStringLiteral("missing.json")), dir.path()), nullptr);
}

TEST(ForcedLanguage, DataPathIsBesideTheProgram)
{
    const QString path = pelmora::programDataPath(QStringLiteral("sounds"));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/share/pelmora-island/sounds")));
    EXPECT_FALSE(path.contains(QStringLiteral("..")));
}

TEST(ForcedLanguage, AForcedLanguageReplacesTheUsersForEveryText)
{
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("Info.json"));
    writeInfo(info, R"({"PelmoraForcedLanguage": "en"})");
    QTranslator *translator = installTranslations(info, pelmora::programDataPath(QStringLiteral("translations")));
    ASSERT_NE(translator, nullptr) << "the English translation is built beside the program";
    EXPECT_EQ(QCoreApplication::translate("MenuBarExtra", "设置"), QStringLiteral("Settings"));
    EXPECT_EQ(QCoreApplication::translate("PlaybackState", "未在播放"), QStringLiteral("Not Playing"));
    // The translator is the caller's to delete. Once it is gone the text must read as written
    // again.
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_EQ(QCoreApplication::translate("MenuBarExtra", "设置"), QStringLiteral("设置"));
}

// Forcing Chinese, in any of its spellings, shows Chinese throughout on an English desktop:
// the texts written in Chinese as written, the ones written in English translated.
TEST(ForcedLanguage, ForcingChineseShowsChineseThroughoutOnAnEnglishDesktop)
{
    // A copy of the process-wide default locale, put back at the end of the test.
    const QLocale desktop;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    const QString info = dir.filePath(QStringLiteral("Info.json"));
    for (const char *forced : {"zh-Hans", "zh_CN", "zh", "zh_Hans_CN"}) {
        writeInfo(info, QByteArray(R"({"PelmoraForcedLanguage": ")") + forced + "\"}");
        QTranslator *translator = installTranslations(info, pelmora::programDataPath(QStringLiteral("translations")));
        ASSERT_NE(translator, nullptr) << forced;
        EXPECT_EQ(translator->language(), QStringLiteral("zh_CN")) << forced;
        EXPECT_EQ(QCoreApplication::translate("MenuBarExtra", "设置"), QStringLiteral("设置")) << forced;
        EXPECT_EQ(QCoreApplication::translate("ShelfView", "Drop files here"), QStringLiteral("将文件拖到此处")) << forced;
        // Qt asks every installed translator in turn, so one left in place could answer for the
        // next spelling.
        delete translator;
    }
    // The same desktop without a forced language reads English.
    writeInfo(info, "{}");
    // A translator comes back although nothing is forced: here the default locale, en_US, decides.
    QTranslator *english = installTranslations(info, pelmora::programDataPath(QStringLiteral("translations")));
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(QCoreApplication::translate("MenuBarExtra", "设置"), QStringLiteral("Settings"));
    EXPECT_EQ(QCoreApplication::translate("ShelfView", "Drop files here"), QStringLiteral("Drop files here"));
    delete english;
    // A Chinese desktop reads Chinese without being forced.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator *chinese = installTranslations(info, pelmora::programDataPath(QStringLiteral("translations")));
    ASSERT_NE(chinese, nullptr);
    EXPECT_EQ(QCoreApplication::translate("ShelfView", "Drop files here"), QStringLiteral("将文件拖到此处"));
    delete chinese;
    EXPECT_EQ(QCoreApplication::translate("ShelfView", "Drop files here"), QStringLiteral("Drop files here"))
        << "deleting the translator removes it";
    QLocale::setDefault(desktop);
}

} // namespace ForcedLanguageTests
