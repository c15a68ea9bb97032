// One language at a time: with the English translation every settings pane and every page
// of the walk-through shows no Chinese character, and with the Chinese one the texts
// written in English show in Chinese; Qt's own dialogs follow the same language.
#include "core/PreferenceKeys.h"
#include "settings/OnboardingPages.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "settings/UpdateSettings.h"
#include "shell/ForcedLanguage.h"
#include "shell/OnboardingWindow.h"
#include "shelf/sharing/QuickShareService.h"
#include "tests/support/SettingsWorld.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace LanguageTests {

bool hasChinese(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// Every text the window shows: titles, labels, buttons, fields, tooltips, a picker's rows,
// a list's items and the entries of the menus its widgets carry. Each prefixed with the
// widget's class, for the failure's message.
QStringList shownTexts(QWidget *window)
{
    QStringList texts;
    const auto add = [&](const QObject *o, const QString &text) {
        if (!text.trimmed().isEmpty())
            texts << QStringLiteral("%1: %2").arg(QString::fromLatin1(o->metaObject()->className()), text);
    };
    const std::function<void(const QWidget *, const QList<QAction *> &)> addActions =
        [&](const QWidget *w, const QList<QAction *> &actions) {
            for (const QAction *a : actions) {
                add(w, a->text());
                add(w, a->toolTip() == QString(a->text()).remove(QLatin1Char('&')) ? QString() : a->toolTip());
                if (a->menu())
                    addActions(a->menu(), a->menu()->actions());
            }
        };
    add(window, window->windowTitle());
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : std::as_const(widgets)) {
        if (w != window && !w->isVisibleTo(window))
            continue;
        add(w, w->toolTip());
        // Any widget with a text of its own, the painted ones included.
        for (const char *name : {"text", "title", "placeholderText"}) {
            const int index = w->metaObject()->indexOfProperty(name);
            if (index >= 0 && w->metaObject()->property(index).userType() == QMetaType::QString)
                add(w, w->property(name).toString());
        }
        if (auto *picker = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < picker->count(); ++i)
                add(w, picker->itemText(i));
        if (auto *list = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                add(w, list->item(i)->text());
        if (auto *push = qobject_cast<QPushButton *>(w); push && push->menu())
            addActions(push->menu(), push->menu()->actions());
        addActions(w, w->actions());
    }
    return texts;
}

// The labels of `window` whose text does not show whole: cut by their own size (a wrapped
// text needs its height for its width) or by a parent's edge. Each with its text and sizes,
// for the failure's message.
QStringList cutTexts(QWidget *window)
{
    QStringList cut;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().trimmed().isEmpty())
            continue;
        const QSize has = label->size();
        const int margins = label->contentsMargins().top() + label->contentsMargins().bottom();
        const QSize needs = label->wordWrap() ? QSize(has.width(), label->heightForWidth(has.width()))
                                              : label->minimumSizeHint().expandedTo(label->sizeHint());
        bool whole = has.height() >= needs.height() && (label->wordWrap() || has.width() >= needs.width());
        // Inside every parent up to the window.
        QRect shown(QPoint(), has);
        for (QWidget *w = label; w != window && w->parentWidget(); w = w->parentWidget()) {
            shown.translate(w->pos());
            shown &= w->parentWidget()->rect();
        }
        whole = whole && shown.size() == has;
        if (!whole)
            cut << QStringLiteral("%1 (%2x%3, needs %4x%5, shows %6x%7)")
                       .arg(label->text())
                       .arg(has.width())
                       .arg(has.height())
                       .arg(needs.width())
                       .arg(needs.height())
                       .arg(shown.width())
                       .arg(shown.height());
        (void)margins;
    }
    return cut;
}

struct Language : ::testing::Test {
    QTemporaryDir dir;
    QTranslator *translator = nullptr;

    // Installs the program's translation as a desktop in that language gets it.
    void speak(const char *language)
    {
        QFile info(dir.filePath(QStringLiteral("Info.json")));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(QByteArray(R"({"PelmoraForcedLanguage": ")") + language + "\"}");
        info.close();
        translator = installTranslations(info.fileName(), pelmora::programDataPath(QStringLiteral("translations")));
        ASSERT_NE(translator, nullptr) << language << ": the translations are built beside the program";
    }
    void TearDown() override { delete translator; } // removes Qt's translation with it

    // The texts of every settings pane and every page of the walk-through, each page grabbed
    // as the screen would show it.
    QStringList everyPanesAndPagesTexts(QStringList *cutOnPages = nullptr)
    {
        SettingsWorld world;
        world.quickShare.providers = {{QStringLiteral("E-mail"), {}},
                                      QuickShareProvider::systemShareMenu()};
        world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        world.prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{QStringLiteral("~/Projects")});
        QStringList texts;
        SettingsWindowController settings(world.collaborators());
        settings.showWindow();
        for (const SettingsView::PaneEntry &entry : SettingsView::panes()) {
            settings.settingsView()->setSelectedTab(entry.tag);
            QCoreApplication::processEvents();
            settings.window()->grab();
            for (const QString &text : shownTexts(settings.window()))
                texts << entry.tag + QStringLiteral(" | ") + text;
        }

        OnboardingWindow onboarding(OnboardingServices{.preferences = world.prefs.get(),
                                                       .notifications = &world.notifications,
                                                       .coordinator = world.coordinator.get(),
                                                       .clock = &world.clock},
                                    [] {});
        onboarding.showOnboardingWindow(OnboardingStep::welcome);
        for (;;) {
            // The page as it settles, once the cross-fade from the last one is over.
            world.clock.advance(std::chrono::milliseconds(OnboardingView::transitionMs * 2));
            QCoreApplication::processEvents();
            onboarding.window()->grab();
            const OnboardingStep step = onboarding.view()->step();
            for (const QString &text : shownTexts(onboarding.window()))
                texts << QStringLiteral("page %1 | ").arg(int(step)) + text;
            if (cutOnPages)
                for (const QString &text : cutTexts(onboarding.window()))
                    *cutOnPages << QStringLiteral("page %1 | ").arg(int(step)) + text;
            if (qEnvironmentVariableIsSet("PELMORA_TEST_SHOTS"))
                onboarding.window()->grab().save(QStringLiteral("%1/page-%2-%3.png").arg(qEnvironmentVariable("PELMORA_TEST_SHOTS")).arg(int(step)).arg(QLocale().name()));
            if (step == OnboardingStep::finished)
                break;
            QWidget *page = onboarding.view()->currentPage();
            if (auto *welcome = qobject_cast<WelcomeView *>(page))
                welcome->getStartedButton()->click();
            else if (auto *permission = qobject_cast<PermissionRequestView *>(page))
                permission->skipButton()->click();
            else if (auto *sources = qobject_cast<MusicControllerSelectionView *>(page))
                sources->continueButton()->click();
            if (onboarding.view()->step() == step) {
                ADD_FAILURE() << "the walk-through did not move on from page " << int(step);
                break;
            }
        }
        return texts;
    }

    // Qt's colour dialog, as the accent colour's "选择颜色" opens it.
    static QStringList colourDialogTexts()
    {
        QColorDialog dialog(Qt::red);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        dialog.show();
        QCoreApplication::processEvents();
        return shownTexts(&dialog);
    }
};

TEST_F(Language, InEnglishNoPaneNorPageShowsAChineseCharacter)
{
    speak("en");
    const QStringList texts = everyPanesAndPagesTexts();
    // The walker reads what is shown: every pane and page gives texts.
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(),
                            [](const QString &t) { return t.endsWith(QStringLiteral(": Pelmora Island Settings")); }))
        << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(),
                            [](const QString &t) { return t.endsWith(QStringLiteral(": Welcome to Pelmora Island")); }));
    // The client's link, with its space.
    EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) {
        return t.contains(QStringLiteral(">View on GitHub: th-ch/youtube-music<"));
    })) << texts.join(QLatin1Char('\n')).toStdString();
    QStringList chinese;
    for (const QString &text : texts)
        if (hasChinese(text))
            chinese << text;
    EXPECT_TRUE(chinese.isEmpty()) << chinese.join(QLatin1Char('\n')).toStdString();

    const QStringList dialog = colourDialogTexts();
    EXPECT_TRUE(std::none_of(dialog.cbegin(), dialog.cend(), hasChinese)) << dialog.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Language, InChineseTheTextsWrittenInEnglishShowInChinese)
{
    speak("zh_CN");
    // Names that stay as they are in every language.
    static const QRegularExpression names(
        QStringLiteral("^(Pelmora Island|Spotify|YouTube Music|GitHub|CPU|App|HUD|GNOME|API|~/Projects|[0-9%×.:/ -]+)$"));
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
    QStringList untranslated;
    for (const QString &line : everyPanesAndPagesTexts()) {
        const QString text = line.section(QStringLiteral(": "), 1);
        // Take the names out; any English word left over is an untranslated text.
        QString rest = text;
        rest.remove(QRegularExpression(QStringLiteral("<[^>]*>"))); // a link's markup
        // Names, and what the test's own world calls its screen and the client's page.
        for (const char *name : {"Pelmora Island", "YouTube Music", "Spotify", "GitHub", "GNOME", "CPU", "App",
                                 "HUD", "API", "Projects", "GB", "Linux", "X11", "Test Monitor", "th-ch/youtube-music"})
            rest.remove(QString::fromLatin1(name));
        if (!names.match(text).hasMatch() && english.match(rest).hasMatch())
            untranslated << line;
    }
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(QLatin1Char('\n')).toStdString();

    // The English-written texts elsewhere, and a stored choice that keeps its value.
    EXPECT_EQ(QCoreApplication::translate("ShelfView", "Drop files here"), QStringLiteral("将文件拖到此处"));
    EXPECT_EQ(QCoreApplication::translate("BatteryMenuView", "Battery Status"), QStringLiteral("电池状态"));
    EXPECT_EQ(pelmora::shareServiceDisplayName(QuickShareProvider::systemShareMenuId), QStringLiteral("系统分享菜单"));
    EXPECT_EQ(QuickShareProvider::systemShareMenuId, QStringLiteral("System Share Menu"));
    // Texts written in Chinese stay as written.
    EXPECT_EQ(QCoreApplication::translate("MenuBarExtra", "设置"), QStringLiteral("设置"));

    const QStringList dialog = colourDialogTexts();
    EXPECT_TRUE(std::any_of(dialog.cbegin(), dialog.cend(), hasChinese))
        << "Qt's own translation is loaded: " << dialog.join(QLatin1Char('\n')).toStdString();
}

// The walk-through's window is 400 by 600 and cannot grow: every text of every page shows
// whole, in either language.
TEST_F(Language, EveryTextOfTheWalkThroughShowsWhole)
{
    for (const char *language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        speak(language);
        QStringList cut;
        everyPanesAndPagesTexts(&cut);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        delete std::exchange(translator, nullptr);
    }
}

// The update section's footer names its check button as the button reads, in either language.
TEST_F(Language, TheUpdateSectionsFooterNamesItsButton)
{
    for (const char *language : {"en", "zh_CN"}) {
        SCOPED_TRACE(language);
        speak(language);
        IdleSoftwareUpdater updater;
        UpdaterSettingsView section(&updater);
        auto *footer = section.findChild<QLabel *>(QStringLiteral("updaterFooter"));
        ASSERT_TRUE(footer);
        EXPECT_TRUE(footer->text().contains(section.checkNow()->text()))
            << footer->text().toStdString() << " / " << section.checkNow()->text().toStdString();
        delete std::exchange(translator, nullptr);
    }
}

} // namespace LanguageTests
