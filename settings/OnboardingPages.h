#pragma once

#include "core/PreferenceEnums.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <optional>

class QFont;
class QLabel;
class QPushButton;
class Spring;
namespace pelmora {
class Clock;
class NotificationCenter;
class PreferenceStore;
class UrlOpener;
class WindowSystem;
} // namespace pelmora

// `text` as a paragraph `width` wide in `font` shows it: where its last line would hold one
// character and its closing mark ("层。"), a line break before the two ideographs ahead of it
// takes them along; otherwise the text itself.
QString withoutShortLastLine(const QString &text, const QFont &font, int width);

// The pages of the first-run walk-through. Each fills the 400 by 600 window over a dark
// backdrop of its own and decides nothing: its buttons call what the flow gave it. They
// draw in the user's accent colour from the preferences they are given (the desktop's
// highlight without).

// "Pelmora Island", "欢迎" and "开始使用" over a soft spotlight and sparkles.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(pelmora::Clock &clock, pelmora::WindowSystem *windowSystem, const pelmora::PreferenceStore *preferences,
                std::function<void()> onGetStarted, QWidget *parent = nullptr);
    QPushButton *getStartedButton() const { return m_getStarted; }
    QLabel *logoLabel() const { return m_logo; }

    // Works out on any thread, while the GUI thread does something else, what making the
    // page would otherwise first work out there: the installed fonts, the faces of its
    // heavier texts, the toolkit's SVG support, and the light behind the logo at
    // `devicePixelRatio`, the ratio of the screen it will be shown on. A light that a page
    // has already drawn for itself by then is not kept.
    static void prepare(qreal devicePixelRatio);
    // A prepared light waits for the page that is to show it.
    static bool holdsPreparedLight();

    // The program's logo on the page: 100 by 100 at `devicePixelRatio`, drawn from the
    // program's own picture (null when that cannot be read).
    static QPixmap logo(qreal devicePixelRatio);

private:
    QLabel *m_logo;
    QPushButton *m_getStarted;
};

// A card asking for one permission: its symbol, title, description, an optional privacy
// note with a lock, and "暂不" / "允许访问".
class PermissionRequestView : public QWidget {
    Q_OBJECT
public:
    PermissionRequestView(const QString &symbol, const QString &title, const QString &description,
                          const std::optional<QString> &privacyNote, std::function<void()> onAllow,
                          std::function<void()> onSkip, pelmora::WindowSystem *windowSystem,
                          const pelmora::PreferenceStore *preferences, QWidget *parent = nullptr);
    QPushButton *allowButton() const { return m_allow; }
    QPushButton *skipButton() const { return m_skip; }
    // The lock and the note; null without a note.
    QWidget *privacyRow() const { return m_privacyRow; }

private:
    QPushButton *m_allow;
    QPushButton *m_skip;
    QWidget *m_privacyRow = nullptr;
};

// "一切就绪！" with "在设置中自定义" and "完成" (Return).
class OnboardingFinishView : public QWidget {
    Q_OBJECT
public:
    OnboardingFinishView(std::function<void()> onFinish, std::function<void()> onOpenSettings,
                         pelmora::WindowSystem *windowSystem, const pelmora::PreferenceStore *preferences,
                         QWidget *parent = nullptr);
    QPushButton *finishButton() const { return m_finish; }
    QPushButton *settingsButton() const { return m_settings; }

private:
    QPushButton *m_finish;
    QPushButton *m_settings;
};

// One media source to choose: a check mark, the source's name and what it is; the whole
// rounded row takes the click. Its outline and check mark follow the accent colour as it is
// when drawn. A source's project page, where it has one, is a link opened through `opener`
// (null: the link does nothing).
class ControllerOptionView : public QWidget {
    Q_OBJECT
public:
    ControllerOptionView(MediaControllerType controller, pelmora::Clock &clock,
                         const pelmora::PreferenceStore *preferences, pelmora::UrlOpener *opener = nullptr,
                         QWidget *parent = nullptr);
    MediaControllerType controller() const { return m_controller; }
    bool isSelected() const { return m_selected; }
    // A change of a shown row springs its check mark in (or out); the first setting is still.
    void setSelected(bool selected);
    // The check mark as drawn now: how far the last change is (past 1 while it overshoots).
    double checkProgress() const;

    static QString nameOf(MediaControllerType controller);
    static QString descriptionOf(MediaControllerType controller);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    MediaControllerType m_controller;
    const pelmora::PreferenceStore *m_preferences;
    bool m_selected = false;
    bool m_everSet = false;
    QWidget *m_check;
    Spring *m_checkSpring;
};

// "选择音乐来源": one row per source this machine can use; "继续" stores the highlighted
// one (the source chosen again as it was is announced, "mediaControllerChosenAgain") and hands back.
class MusicControllerSelectionView : public QWidget {
    Q_OBJECT
public:
    MusicControllerSelectionView(pelmora::PreferenceStore &preferences, pelmora::NotificationCenter *notifications,
                                 bool nowPlayingDeprecated, std::function<void()> onContinue,
                                 pelmora::WindowSystem *windowSystem, pelmora::Clock &clock,
                                 pelmora::UrlOpener *opener = nullptr, QWidget *parent = nullptr);

    // The sources listed, in order: without the system's now-playing source when it is
    // unusable here.
    static QList<MediaControllerType> mediaSourceOptions(bool nowPlayingDeprecated);

    QList<ControllerOptionView *> rows() const { return m_rows; }
    QPushButton *continueButton() const { return m_continue; }

private:
    void select(MediaControllerType controller);

    pelmora::PreferenceStore &m_preferences;
    pelmora::NotificationCenter *m_notifications;
    MediaControllerType m_selected;
    QList<ControllerOptionView *> m_rows;
    QPushButton *m_continue;
};
