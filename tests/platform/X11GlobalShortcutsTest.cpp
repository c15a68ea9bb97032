// X11GlobalShortcuts against a private Xvfb. The shortcuts hold an X connection of their
// own, so the test runs in-process on the offscreen platform; keys are typed with XTest
// from another connection, as a user at the keyboard would type them.
#include "platform/linux/X11GlobalShortcuts.h"
#include "platform/linux/X11Support.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XvfbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/XF86keysym.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace X11GlobalShortcutsTests {

using pelmora::X11GlobalShortcuts;

constexpr uint32_t kSuperL = 0xffeb, kShiftL = 0xffe1, kNumLock = 0xff7f, kCapsLock = 0xffe5, kControlL = 0xffe3,
                   kAltL = 0xffe9;
const QKeyCombination kToggle(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_H);
// Typed after the keys under test: events arrive in order, so once the sentinel has fired
// everything typed before it has been seen.
const QKeyCombination kSentinel(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_J);

using pelmora::x11::Reply;

// One keyPressed() of a grabbed key.
struct Press {
    QString name;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat = false;
    bool operator==(const Press &) const = default;
};

void PrintTo(const Press &p, std::ostream *os)
{
    *os << p.name.toStdString() << " modifiers 0x" << std::hex << p.modifiers.toInt() << std::dec
        << (p.autoRepeat ? " repeat" : "");
}

using Client = XTestClient;

class X11GlobalShortcutsTest : public ::testing::Test {
protected:
    explicit X11GlobalShortcutsTest(const QStringList &serverArguments = {})
        : xvfb(QSize(640, 480), serverArguments), typist(xvfb.displayName()), shortcuts(xvfb.displayName())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
        ASSERT_TRUE(typist.ok());
        ASSERT_TRUE(shortcuts.isAvailable());
        QObject::connect(&shortcuts, &X11GlobalShortcuts::activated, &shortcuts,
                         [this](const QString &name) { fired.append(name); });
        QObject::connect(&shortcuts, &X11GlobalShortcuts::keyPressed, &shortcuts,
                         [this](const QString &name, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
                             pressed.append({name, modifiers, autoRepeat});
                         });
        QObject::connect(&shortcuts, &X11GlobalShortcuts::lost, &shortcuts,
                         [this](const QString &name) { lostNames.append(name); });
    }

    // Types the sentinel and waits for it: what fired before it is then complete.
    ::testing::AssertionResult settle()
    {
        const qsizetype sentinels = fired.count(QStringLiteral("sentinel"));
        typist.tap({kSuperL, kShiftL, 'j'});
        if (pumpEventsUntil([&] { return fired.count(QStringLiteral("sentinel")) > sentinels; })) {
            fired.removeAll(QStringLiteral("sentinel"));
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the sentinel shortcut never fired";
    }

    XvfbServer xvfb;
    Client typist;
    X11GlobalShortcuts shortcuts;
    QStringList fired;
    QList<Press> pressed;
    QStringList lostNames;
};

TEST_F(X11GlobalShortcutsTest, KeyDownFiresOnceWhateverLockIsOn)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));

    struct Locks {
        const char *name;
        QList<uint32_t> toggles;
    };
    const Locks cases[] = {{"none", {}}, {"NumLock", {kNumLock}}, {"CapsLock", {kCapsLock}},
                           {"NumLock and CapsLock", {kNumLock, kCapsLock}}};
    for (const Locks &locks : cases) {
        SCOPED_TRACE(locks.name);
        for (uint32_t lock : locks.toggles)
            typist.tap({lock});

        typist.press({kSuperL, kShiftL, 'h'});
        ASSERT_TRUE(pumpEventsUntil([&] { return !fired.isEmpty(); })) << "nothing fired on key-down";
        EXPECT_EQ(fired, QStringList{QStringLiteral("toggleSneakPeek")});
        typist.release({kSuperL, kShiftL, 'h'});
        // What the user types without the shortcut's modifiers goes to the program in front.
        typist.tap({kShiftL, 'h'});
        typist.tap({'h'});
        ASSERT_TRUE(settle());
        EXPECT_EQ(fired, QStringList{QStringLiteral("toggleSneakPeek")}) << "fired on key-up or on other keys";
        fired.clear();

        for (uint32_t lock : locks.toggles)
            typist.tap({lock});
    }
}

// Another program took the keys first: the grab is refused with BadAccess. Whichever of
// the lock combinations it holds (Xvfb's keymap has NumLock on Mod2), nothing of ours
// stays grabbed.
TEST_F(X11GlobalShortcutsTest, KeysHeldByAnotherProgramAreRefusedWithoutLeavingGrabs)
{
    const uint16_t superShift = XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT;
    for (const uint16_t blockerLocks : {uint16_t(0), uint16_t(XCB_MOD_MASK_2), uint16_t(XCB_MOD_MASK_LOCK)}) {
        SCOPED_TRACE(blockerLocks);
        {
            Client blocker(xvfb.displayName());
            ASSERT_EQ(blocker.grab('h', superShift | blockerLocks), 0);

            DiagnosticsRecorder diagnostics;
            EXPECT_FALSE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
            ASSERT_EQ(diagnostics.lines.size(), 1) << diagnostics.lines.join('\n').toStdString();
            const QString line = diagnostics.lines.first();
            EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("toggleSneakPeek"))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("Meta+Shift+H"))) << line.toStdString();
        }
        Client other(xvfb.displayName());
        for (const int locks : {0, int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK), XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK})
            EXPECT_EQ(other.grab('h', superShift | locks), 0) << "a refused registration kept a grab " << locks;
    }
    // Once the other program lets go, the keys are ours.
    EXPECT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
}

TEST_F(X11GlobalShortcutsTest, ReplacedAndUnregisteredKeysStopFiringAndAreReleased)
{
    const QKeyCombination moved(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_K);
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), moved));

    typist.tap({kSuperL, kShiftL, 'h'});
    typist.tap({kSuperL, kShiftL, 'k'});
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, QStringList{QStringLiteral("toggleSneakPeek")}) << "the replaced keys still fire";
    fired.clear();

    shortcuts.unregisterShortcut(QStringLiteral("toggleSneakPeek"));
    typist.tap({kSuperL, kShiftL, 'k'});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fired.isEmpty()) << fired.join(',').toStdString();

    // Both key combinations are free again, for any program.
    Client other(xvfb.displayName());
    for (const uint32_t keysym : {'h', 'k'})
        EXPECT_EQ(other.grab(keysym, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2), 0) << char(keysym);
}

// Another keyboard layout moves the key to another key code; the shortcut follows it.
TEST_F(X11GlobalShortcutsTest, FollowsTheKeyToItsNewKeyCode)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
    const xcb_keycode_t oldCode = typist.keycode('h');

    // Swap the symbols of the h and k keys, as a layout switch would.
    xcb_connection_t *c = typist.connection();
    const xcb_keycode_t codes[] = {oldCode, typist.keycode('k')};
    for (int i = 0; i < 2; ++i) {
        const uint32_t syms[] = {i == 0 ? uint32_t('k') : uint32_t('h'), i == 0 ? uint32_t('K') : uint32_t('H')};
        xcb_change_keyboard_mapping(c, 1, codes[i], 2, syms);
    }
    typist.sync();
    Client afterSwitch(xvfb.displayName());
    ASSERT_NE(afterSwitch.keycode('h'), oldCode);

    // The new mapping reaches the shortcuts some time after the change: type until it has.
    ASSERT_TRUE(pumpEventsUntil([&] {
        if (fired.contains(QStringLiteral("toggleSneakPeek")))
            return true;
        afterSwitch.tap({kSuperL, kShiftL, 'h'});
        return false;
    })) << "the shortcut does not fire at the new key code";
    ASSERT_TRUE(settle()); // also the presses typed while the first one was on its way
    fired.clear();

    // The old key code now types k, which is not the shortcut, nor held by us any more.
    afterSwitch.tap({kSuperL, kShiftL, 'k'});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(fired.isEmpty()) << fired.join(',').toStdString();
    EXPECT_EQ(afterSwitch.grab('k', XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 0) << "the old key code is still grabbed";
}

TEST_F(X11GlobalShortcutsTest, GrabbedKeysComeWithTheModifiersHeld)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    struct Case {
        const char *name;
        Qt::Key key;
        uint32_t keysym;
        QList<uint32_t> locks;
        QList<uint32_t> held;
        Qt::KeyboardModifiers reported;
    };
    const Case cases[] = {
        {"volumeUp", Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume, {}, {}, Qt::NoModifier},
        {"volumeDown", Qt::Key_VolumeDown, XF86XK_AudioLowerVolume, {}, {kShiftL}, Qt::ShiftModifier},
        {"mute", Qt::Key_VolumeMute, XF86XK_AudioMute, {}, {kControlL}, Qt::ControlModifier},
        {"brightnessUp", Qt::Key_MonBrightnessUp, XF86XK_MonBrightnessUp, {}, {kAltL}, Qt::AltModifier},
        {"brightnessDown", Qt::Key_MonBrightnessDown, XF86XK_MonBrightnessDown, {}, {kSuperL}, Qt::MetaModifier},
        {"backlightUp", Qt::Key_KeyboardBrightnessUp, XF86XK_KbdBrightnessUp, {}, {kControlL, kAltL, kShiftL, kSuperL},
         Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier},
        // The locks are no modifiers.
        {"backlightDown", Qt::Key_KeyboardBrightnessDown, XF86XK_KbdBrightnessDown, {kCapsLock, kNumLock}, {kShiftL},
         Qt::ShiftModifier},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(shortcuts.grabKey(QString::fromLatin1(c.name), c.key)) << c.name;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t lock : c.locks)
            typist.tap({lock});
        const QList<uint32_t> keys = c.held + QList<uint32_t>{c.keysym};
        typist.press(keys);
        ASSERT_TRUE(pumpEventsUntil([&] { return !pressed.isEmpty(); })) << "the key was not reported";
        typist.release(keys);
        ASSERT_TRUE(settle());
        // One press: the release is not reported.
        EXPECT_EQ(pressed, (QList<Press>{{QString::fromLatin1(c.name), c.reported, false}}));
        pressed.clear();
        for (uint32_t lock : c.locks)
            typist.tap({lock});
    }
}

// Ungrabbing one combination of a key grabbed with any modifiers would cut it out of that
// grab, so a key code is never shared between a shortcut and a grabbed key.
TEST_F(X11GlobalShortcutsTest, AGrabbedKeyKeepsItsKeyCodeToItself)
{
    const QKeyCombination superVolumeUp(Qt::MetaModifier, Qt::Key_VolumeUp);
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
    {
        DiagnosticsRecorder diagnostics;
        EXPECT_FALSE(shortcuts.registerShortcut(QStringLiteral("superVolumeUp"), superVolumeUp));
        EXPECT_FALSE(shortcuts.grabKey(QStringLiteral("louder"), Qt::Key_VolumeUp));
        ASSERT_EQ(diagnostics.lines.size(), 2) << diagnostics.lines.join('\n').toStdString();
        for (const QString &line : std::as_const(diagnostics.lines)) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("\"volumeUp\""))) << line.toStdString();
        }
    }
    // The refusals left the grab whole: Super with the key still comes to us.
    typist.tap({kSuperL, XF86XK_AudioRaiseVolume});
    ASSERT_TRUE(pumpEventsUntil([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed.first(), (Press{QStringLiteral("volumeUp"), Qt::MetaModifier, false}));

    // And the other way round.
    shortcuts.releaseKey(QStringLiteral("volumeUp"));
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("superVolumeUp"), superVolumeUp));
    EXPECT_FALSE(shortcuts.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
    typist.tap({kSuperL, XF86XK_AudioRaiseVolume});
    EXPECT_TRUE(pumpEventsUntil([&] { return fired.contains(QStringLiteral("superVolumeUp")); }));
}

// Another program grabbed the key with some modifiers: ours, with any modifiers, is refused
// with BadAccess, and nothing of it stays.
TEST_F(X11GlobalShortcutsTest, KeyGrabbedByAnotherProgramIsRefused)
{
    for (const uint16_t blockerModifiers :
         {uint16_t(0), uint16_t(XCB_MOD_MASK_CONTROL), uint16_t(XCB_MOD_MASK_2 | XCB_MOD_MASK_SHIFT)}) {
        SCOPED_TRACE(blockerModifiers);
        {
            Client blocker(xvfb.displayName());
            ASSERT_EQ(blocker.grab(XF86XK_AudioRaiseVolume, blockerModifiers), 0);

            DiagnosticsRecorder diagnostics;
            EXPECT_FALSE(shortcuts.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
            ASSERT_EQ(diagnostics.lines.size(), 1) << diagnostics.lines.join('\n').toStdString();
            const QString line = diagnostics.lines.first();
            EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << line.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("volumeUp"))) << line.toStdString();
        }
        Client other(xvfb.displayName());
        EXPECT_EQ(other.grab(XF86XK_AudioRaiseVolume, XCB_MOD_MASK_ANY), 0) << "a refused grab kept some of the key";
    }
    // Once the other program lets go, the key is ours.
    EXPECT_TRUE(shortcuts.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
}

// A key left to the desktop with Super: every other combination is ours, locks and level
// shifts included, while Super with the key goes to whoever else wants it.
TEST_F(X11GlobalShortcutsTest, AKeyLeftToTheDesktopWithSuperIsOursWithEverythingElse)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    {
        // Another program holding Super with the key is no conflict; one holding the key
        // with other modifiers is, and nothing of ours stays then.
        Client desktop(xvfb.displayName());
        ASSERT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 0);
        ASSERT_EQ(desktop.grab(XF86XK_MonBrightnessDown, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_2), 0);
        EXPECT_TRUE(shortcuts.grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp, Qt::MetaModifier));
        DiagnosticsRecorder diagnostics;
        EXPECT_FALSE(shortcuts.grabKey(QStringLiteral("brightnessDown"), Qt::Key_MonBrightnessDown, Qt::MetaModifier));
        ASSERT_EQ(diagnostics.lines.size(), 1);
        EXPECT_TRUE(diagnostics.lines.first().startsWith(QStringLiteral("❌ "))) << diagnostics.lines.first().toStdString();
        Client other(xvfb.displayName());
        EXPECT_EQ(other.grab(XF86XK_MonBrightnessDown, XCB_MOD_MASK_SHIFT), 0) << "a refused grab kept some of the key";
    }

    struct Case {
        const char *name;
        QList<uint32_t> locks;
        QList<uint32_t> held;
        Qt::KeyboardModifiers reported;
    };
    const Case cases[] = {
        {"plain", {}, {}, Qt::NoModifier},
        {"Control+Alt+Shift", {}, {kControlL, kAltL, kShiftL}, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier},
        {"Alt under both locks", {kCapsLock, kNumLock}, {kAltL}, Qt::AltModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t lock : c.locks)
            typist.tap({lock});
        typist.tap(c.held + QList<uint32_t>{XF86XK_MonBrightnessUp});
        ASSERT_TRUE(settle());
        EXPECT_EQ(pressed, (QList<Press>{{QStringLiteral("brightnessUp"), c.reported, false}}));
        pressed.clear();
        for (uint32_t lock : c.locks)
            typist.tap({lock});
    }

    // Super with the key, alone or with more, goes to the desktop.
    Client desktop(xvfb.displayName());
    ASSERT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4), 0);
    ASSERT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT), 0);
    typist.tap({kSuperL, XF86XK_MonBrightnessUp});
    typist.tap({kSuperL, kAltL, kShiftL, XF86XK_MonBrightnessUp});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pressed.isEmpty());
    EXPECT_TRUE(pumpEventsUntil([&] { return desktop.keyPresses().size() == 2; })) << desktop.keyPresses().size();
}

// The exception changes while the key stays ours; what cannot be added leaves it as it was.
TEST_F(X11GlobalShortcutsTest, AKeyGainsAndLosesSuperInPlace)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp, Qt::MetaModifier));
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp));
    typist.tap({kSuperL, XF86XK_MonBrightnessUp});
    ASSERT_TRUE(settle());
    EXPECT_EQ(pressed, (QList<Press>{{QStringLiteral("brightnessUp"), Qt::MetaModifier, false}}));
    pressed.clear();

    // Narrowed from a grab with any modifiers: Super with the key is free, the rest still ours.
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp, Qt::MetaModifier));
    {
        Client desktop(xvfb.displayName());
        EXPECT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4), 0);
        EXPECT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), 0);
        EXPECT_EQ(desktop.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_SHIFT), XCB_ACCESS);

        // Widening while the desktop holds Super with the key: refused, said, and nothing
        // of Super taken by halves.
        DiagnosticsRecorder diagnostics;
        EXPECT_FALSE(shortcuts.grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp));
        ASSERT_EQ(diagnostics.lines.size(), 1);
        EXPECT_TRUE(diagnostics.lines.first().startsWith(QStringLiteral("❌ "))) << diagnostics.lines.first().toStdString();
        Client other(xvfb.displayName());
        EXPECT_EQ(other.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 0)
            << "the refused widening kept some of Super";

        typist.tap({kSuperL, XF86XK_MonBrightnessUp});
        ASSERT_TRUE(pumpEventsUntil([&] { return desktop.keyPresses().size() == 1; }));
        typist.tap({XF86XK_MonBrightnessUp});
        ASSERT_TRUE(settle());
        EXPECT_EQ(pressed, (QList<Press>{{QStringLiteral("brightnessUp"), Qt::NoModifier, false}}));
        pressed.clear();
    }
    // The desktop let go: now Super with the key can be had, and released it is all free.
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp));
    typist.tap({kSuperL, XF86XK_MonBrightnessUp});
    ASSERT_TRUE(settle());
    EXPECT_EQ(pressed, (QList<Press>{{QStringLiteral("brightnessUp"), Qt::MetaModifier, false}}));
    shortcuts.releaseKey(QStringLiteral("brightnessUp"));
    Client other(xvfb.displayName());
    EXPECT_EQ(other.grab(XF86XK_MonBrightnessUp, XCB_MOD_MASK_ANY), 0) << "the released key is still grabbed";
    EXPECT_TRUE(lostNames.isEmpty());
}

TEST_F(X11GlobalShortcutsTest, ReplacedAndReleasedKeysAreFreeForOthers)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("volume"), Qt::Key_VolumeUp));
    {
        DiagnosticsRecorder diagnostics;
        EXPECT_TRUE(shortcuts.grabKey(QStringLiteral("volume"), Qt::Key_VolumeUp));
        EXPECT_TRUE(shortcuts.grabKey(QStringLiteral("volume"), Qt::Key_VolumeDown));
        EXPECT_TRUE(diagnostics.lines.isEmpty()) << diagnostics.lines.join('\n').toStdString();
    }
    typist.tap({XF86XK_AudioRaiseVolume});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pressed.isEmpty()) << "the replaced key is still reported";
    typist.tap({XF86XK_AudioLowerVolume});
    ASSERT_TRUE(settle());
    EXPECT_EQ(pressed, (QList<Press>{{QStringLiteral("volume"), Qt::NoModifier, false}}));
    pressed.clear();
    {
        Client other(xvfb.displayName());
        EXPECT_EQ(other.grab(XF86XK_AudioRaiseVolume, XCB_MOD_MASK_ANY), 0) << "the replaced key is still grabbed";
    }

    shortcuts.releaseKey(QStringLiteral("volume"));
    Client other(xvfb.displayName());
    EXPECT_EQ(other.grab(XF86XK_AudioLowerVolume, XCB_MOD_MASK_ANY), 0) << "the released key is still grabbed";
    typist.tap({XF86XK_AudioLowerVolume});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pressed.isEmpty());
    EXPECT_TRUE(lostNames.isEmpty()) << lostNames.join(',').toStdString();
}

// A layout without the key: the shortcut and the key on it are lost, the others stay.
TEST_F(X11GlobalShortcutsTest, KeysTheKeyboardNoLongerHasAreLost)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("volumeDown"), Qt::Key_VolumeDown));

    DiagnosticsRecorder diagnostics;
    typist.remap(typist.keycode('h'), XCB_NO_SYMBOL);
    typist.remap(typist.keycode(XF86XK_AudioRaiseVolume), XCB_NO_SYMBOL);
    ASSERT_TRUE(pumpEventsUntil([&] { return lostNames.size() >= 2; })) << lostNames.join(',').toStdString();
    lostNames.sort();
    EXPECT_EQ(lostNames, (QStringList{QStringLiteral("toggleSneakPeek"), QStringLiteral("volumeUp")}));
    ASSERT_EQ(diagnostics.lines.size(), 2) << diagnostics.lines.join('\n').toStdString();
    for (const QString &line : std::as_const(diagnostics.lines))
        EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << line.toStdString();

    Client afterChange(xvfb.displayName());
    afterChange.tap({XF86XK_AudioLowerVolume});
    ASSERT_TRUE(pumpEventsUntil([&] { return !pressed.isEmpty(); })) << "the key still on the keyboard was dropped too";
    EXPECT_EQ(pressed.first().name, QStringLiteral("volumeDown"));
}

TEST_F(X11GlobalShortcutsTest, SaysWhetherTheKeyboardHasAKeyAsItsKeymapIsNow)
{
    EXPECT_TRUE(shortcuts.keyboardHasKey(Qt::Key_KeyboardBrightnessUp));
    typist.remap(typist.keycode(XF86XK_KbdBrightnessUp), XCB_NO_SYMBOL);
    EXPECT_TRUE(pumpEventsUntil([&] { return !shortcuts.keyboardHasKey(Qt::Key_KeyboardBrightnessUp); }));
    EXPECT_TRUE(shortcuts.keyboardHasKey(Qt::Key_VolumeUp));
}

// A layout that moves the key onto a key code another program holds: lost, and its old
// key code let go of.
TEST_F(X11GlobalShortcutsTest, AKeyMovedWhereAnotherProgramHoldsAKeyIsLost)
{
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("volumeDown"), Qt::Key_VolumeDown));
    const xcb_keycode_t oldCode = typist.keycode(XF86XK_AudioLowerVolume), newCode = typist.keycode('k');
    Client blocker(xvfb.displayName());
    ASSERT_EQ(blocker.grab('k', XCB_MOD_MASK_CONTROL), 0);

    typist.remap(newCode, XF86XK_AudioLowerVolume);
    typist.remap(oldCode, 'k');
    ASSERT_TRUE(pumpEventsUntil([&] { return !lostNames.isEmpty(); }));
    EXPECT_EQ(lostNames, QStringList{QStringLiteral("volumeDown")});
    Client other(xvfb.displayName());
    EXPECT_EQ(other.grab('k', XCB_MOD_MASK_ANY), 0) << "the key's old key code is still grabbed";
}

// The display went away: every name is lost, and a receiver may delete the object then.
TEST(X11GlobalShortcutsDisplayTest, EveryNameIsLostWithTheDisplay)
{
    std::optional<XvfbServer> xvfb(std::in_place, QSize(640, 480));
    ASSERT_TRUE(xvfb->isRunning()) << xvfb->errorString().toStdString();
    X11GlobalShortcuts kept(xvfb->displayName());
    QPointer<X11GlobalShortcuts> deleted = new X11GlobalShortcuts(xvfb->displayName());
    ASSERT_TRUE(kept.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
    ASSERT_TRUE(kept.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
    ASSERT_TRUE(kept.grabKey(QStringLiteral("volumeDown"), Qt::Key_VolumeDown));
    ASSERT_TRUE(deleted->grabKey(QStringLiteral("mute"), Qt::Key_VolumeMute));
    ASSERT_TRUE(deleted->grabKey(QStringLiteral("brightnessUp"), Qt::Key_MonBrightnessUp));

    QStringList lost;
    int deletedLost = 0;
    QObject::connect(&kept, &X11GlobalShortcuts::lost, &kept, [&](const QString &name) { lost.append(name); });
    QObject::connect(deleted, &X11GlobalShortcuts::lost, [&] {
        ++deletedLost;
        delete deleted;
    });

    DiagnosticsRecorder diagnostics;
    xvfb.reset();
    ASSERT_TRUE(pumpEventsUntil([&] { return lost.size() >= 3 && deleted.isNull(); }))
        << lost.join(',').toStdString() << (deleted ? " (not deleted)" : "");
    lost.sort();
    EXPECT_EQ(lost, (QStringList{QStringLiteral("toggleSneakPeek"), QStringLiteral("volumeDown"),
                                 QStringLiteral("volumeUp")}));
    EXPECT_EQ(deletedLost, 1);
    EXPECT_FALSE(kept.isAvailable());
    EXPECT_TRUE(diagnostics.contains(QStringLiteral("❌ "))) << diagnostics.lines.join('\n').toStdString();
}

// Autorepeat made fast, so that holding a key repeats it many times within moments.
class X11GlobalShortcutsRepeatTest : public X11GlobalShortcutsTest {
protected:
    X11GlobalShortcutsRepeatTest()
        : X11GlobalShortcutsTest(
              {QStringLiteral("-ardelay"), QStringLiteral("20"), QStringLiteral("-arinterval"), QStringLiteral("5")})
    {
    }
};

TEST_F(X11GlobalShortcutsRepeatTest, HeldKeyFiresOnce)
{
    // The server does repeat a held key: a focused window of another client sees it.
    typist.focusOwnWindow();
    typist.press({'h'});
    ASSERT_TRUE(pumpEventsUntil([&] { return typist.keyPresses().size() >= 5; }))
        << "the server did not repeat the held key: " << typist.keyPresses().size();
    typist.release({'h'});
    const QList<uint32_t> presses = typist.keyPresses();
    const uint32_t fiveRepeats = presses.at(4) - presses.at(0);

    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("toggleSneakPeek"), kToggle));
    typist.press({kSuperL, kShiftL, 'h'});
    const uint32_t pressed = typist.serverTime();
    ASSERT_TRUE(pumpEventsUntil([&] { return !fired.isEmpty(); }));
    // Held on the server's clock for twice what five repeats took there.
    ASSERT_TRUE(pumpEventsUntil([&] { return typist.serverTime() - pressed > 2 * fiveRepeats; }));
    typist.release({kSuperL, kShiftL, 'h'});
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, QStringList{QStringLiteral("toggleSneakPeek")});

    // Pressed again after letting go: a new key-down.
    fired.clear();
    typist.tap({kSuperL, kShiftL, 'h'});
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, QStringList{QStringLiteral("toggleSneakPeek")});
}

// Unlike a shortcut, a held key is reported at every repeat, with what is held.
TEST_F(X11GlobalShortcutsRepeatTest, HeldGrabbedKeyRepeats)
{
    ASSERT_TRUE(shortcuts.registerShortcut(QStringLiteral("sentinel"), kSentinel));
    ASSERT_TRUE(shortcuts.grabKey(QStringLiteral("volumeUp"), Qt::Key_VolumeUp));
    typist.press({kControlL, XF86XK_AudioRaiseVolume});
    ASSERT_TRUE(pumpEventsUntil([&] {
        return pressed.size() >= 5;
    })) << "the held key did not repeat: " << pressed.size();
    typist.release({kControlL, XF86XK_AudioRaiseVolume});
    ASSERT_TRUE(settle());
    EXPECT_EQ(pressed.first(), (Press{QStringLiteral("volumeUp"), Qt::ControlModifier, false}));
    for (qsizetype i = 1; i < pressed.size(); ++i)
        EXPECT_EQ(pressed.at(i), (Press{QStringLiteral("volumeUp"), Qt::ControlModifier, true})) << i;

    // Pressed again after letting go: a new key-down.
    pressed.clear();
    typist.tap({XF86XK_AudioRaiseVolume});
    ASSERT_TRUE(settle());
    EXPECT_EQ(pressed, (QList<Press>{{QStringLiteral("volumeUp"), Qt::NoModifier, false}}));
}

} // namespace X11GlobalShortcutsTests
