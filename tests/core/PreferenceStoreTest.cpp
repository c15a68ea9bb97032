/*
 * Tests the preference store from its typed keys down to the bytes on disk. The PreferenceStore
 * tests use a memory backend whose shared state counts saves and outlives the store, while the
 * PreferenceFile tests use the JSON file backend. A write changes the value in memory at once, but
 * the save waits for the event loop, for the store's end or for a hold to be let go. Tests
 * therefore drain events or destroy the store before they look at the saved state. What was really
 * stored is checked by opening a second store over the same state or file. Reading is tolerant
 * throughout: an odd stored value gives a default or a bounded value and is not corrected in
 * storage.
 */
#include "platform/linux/JsonFilePreferenceBackend.h"
#include "core/PreferenceKeys.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PreferenceStoreTests {

using namespace pelmora;

// Lets queued work run: the pending save, and announcements of writes made on another thread.
// Without this call, a check of the saved state would still see the old content.
void drainEvents()
{
    drainEventLoop();
}

// A store over a real preference file in a temporary folder.
struct FileFixture {
    // Deletes the folder when the fixture goes. Tests declare the fixture before the store, so the
    // store is destroyed first and its last save still finds the folder.
    QTemporaryDir dir;
    // The subfolder does not exist in a new fixture. A test that opens a store without writing a
    // file first also relies on the save to create it.
    QString path() const { return dir.filePath(QStringLiteral("PelmoraIsland/preferences.json")); }

    // Gives an independent store on each call, so opening again after a save shows what reached
    // the disk and not what the first store remembers. A file the store should read has to be in
    // place before this call.
    std::unique_ptr<PreferenceStore> open() const
    {
        auto store = std::make_unique<PreferenceStore>(std::make_unique<JsonFilePreferenceBackend>(path()));
        // Defaults belong to the store object and are not part of the file, so each new store
        // needs them registered.
        PreferenceKeys::registerDefaults(*store);
        return store;
    }
    // Writes the bytes past the backend, so that tests can plant broken or oversized content. A
    // failed ASSERT leaves only this helper; the calling test runs on.
    void writeFile(const QByteArray &bytes) const
    {
        // QFile does not create missing parent folders.
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file, broken JSON and a root that is not an object all come back as an empty
    // object, so an empty result does not tell which of them it was.
    QJsonObject readFile() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

// A file that cannot be opened gives an empty array, the same as an empty file. A before-and-after
// comparison therefore also holds for a file that existed at neither time.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PreferenceStore, DefaultsAreRegisteredInMemoryAndNeverWritten)
{
    // The test keeps its own reference to the state, so it can look at what was saved from outside
    // the store and after the store is gone.
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    // Gives a save that registration might have queued the chance to run. Otherwise the zero below
    // could merely mean "not yet".
    drainEvents();

    const QJsonObject registered = store->registeredDefaults();
    const QStringList names = PreferenceKeys::allNames();
    // The set drops duplicates, so two keys sharing one name would bring the count below 74.
    // Adding or removing a key means changing this number.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 74);
    // Optional keys whose default is none register nothing; a computed default
    // registers when it is first read.
    const QStringList unregistered{QStringLiteral("selectedVisualizer"), QStringLiteral("customAccentColorData"),
                                   QStringLiteral("quickShareProvider")};
    // Checks both directions: a listed exception must be absent, and any other name must be
    // present.
    for (const QString &name : names)
        EXPECT_EQ(registered.contains(name), !unregistered.contains(name)) << name.toStdString();
    // Registered defaults are held in their stored form, an enum as its raw text and a list as a
    // JSON array.
    EXPECT_EQ(registered.value(QStringLiteral("notchHeightMode")), QJsonValue(QStringLiteral("匹配实际刘海高度")));
    EXPECT_EQ(registered.value(QStringLiteral("systemHubEnabledGauges")),
              QJsonValue(QJsonArray{QStringLiteral("cpu"), QStringLiteral("memory")}));

    EXPECT_EQ(state->saves, 0);
    EXPECT_TRUE(state->stored.isEmpty());
}

TEST(PreferenceStore, FreshStoreReadsTheDefaults)
{
    auto store = MemoryPreferenceBackend::makeStore();
    EXPECT_TRUE(store->value(PreferenceKeys::menubarIcon));
    EXPECT_FALSE(store->value(PreferenceKeys::hudReplacement));
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::minimumHoverDuration), 0.3);
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::openNotchWidth), 510);
    EXPECT_EQ(store->value(PreferenceKeys::musicControlSlotLimit), 5);
    EXPECT_EQ(store->value(PreferenceKeys::systemHubSearchCustomPaths), QStringList());
    EXPECT_EQ(store->value(PreferenceKeys::sneakPeekStyles), SneakPeekStyle::standard);
    EXPECT_EQ(store->value(PreferenceKeys::mediaController), MediaControllerType::nowPlaying);
    EXPECT_EQ(store->value(PreferenceKeys::hideNotchOption), HideNotchOption::nowPlayingOnly);
    EXPECT_EQ(store->value(PreferenceKeys::optionKeyAction), OptionKeyAction::openSettings);
    EXPECT_EQ(store->value(PreferenceKeys::selectedVisualizer), std::nullopt);
    EXPECT_EQ(store->value(PreferenceKeys::customAccentColorData), std::nullopt);
    // The default row is five long, like the default slot limit, and its empty ends are real
    // elements of the list.
    EXPECT_EQ(store->value(PreferenceKeys::musicControlSlots),
              (QList{MusicControlButton::none, MusicControlButton::previous, MusicControlButton::playPause,
                     MusicControlButton::next, MusicControlButton::none}));
}

// One odd value is planted per round, but the whole group of keys is read each time, so damage
// that spreads from one key to another shows up too.
TEST(PreferenceStore, StoredObjectsOfTheWrongKindReadAsDefaultAndStayStored)
{
    struct Case {
        const char *key;
        QJsonValue stored;
    };
    // Types are not converted into each other: 1 is no bool, true is no number and "5" is no
    // integer. A fraction is not rounded either, so 3.5 reads as the default 5 and not as 3. The
    // other rows hold a list with a foreign element, enum texts that nearly match, bytes that are
    // not in the base64 object form, and a visualizer with members missing.
    const Case cases[] = {
        {"menubarIcon", QStringLiteral("yes")},
        {"menubarIcon", 1},
        {"musicControlSlotLimit", 3.5},
        {"musicControlSlotLimit", QStringLiteral("5")},
        {"openNotchWidth", QStringLiteral("wide")},
        {"openNotchWidth", true},
        {"systemHubEnabledGauges", QJsonArray{QStringLiteral("cpu"), 2}},
        {"systemHubEnabledGauges", QStringLiteral("cpu")},
        {"mediaController", QStringLiteral("apple music")},
        {"sneakPeekStyles", QStringLiteral("inline")},
        {"hideNotchOption", QStringLiteral("NowPlayingOnly")},
        {"notchHeightMode", QStringLiteral("匹配菜单栏高度 ")},
        {"customAccentColorData", QStringLiteral("#FF112233")},
        {"customAccentColorData", QJsonObject{{QStringLiteral("base64"), QStringLiteral("!!not base64!!")}}},
        {"selectedVisualizer", QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}},
        {"musicControlSlots", QStringLiteral("\"next\"")},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.key);
        auto state = std::make_shared<MemoryPreferenceBackend::State>();
        // Planted before the store is made, so the store meets it as content from an earlier run.
        state->stored.insert(name, c.stored);
        auto store = MemoryPreferenceBackend::makeStore(state);
        const auto fresh = MemoryPreferenceBackend::makeStore();
        EXPECT_EQ(store->value(PreferenceKeys::menubarIcon), fresh->value(PreferenceKeys::menubarIcon)) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::musicControlSlotLimit), 5) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::openNotchWidth), 510) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::systemHubEnabledGauges),
                  (QStringList{QStringLiteral("cpu"), QStringLiteral("memory")}))
            << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::mediaController), MediaControllerType::nowPlaying) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::sneakPeekStyles), SneakPeekStyle::standard) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::hideNotchOption), HideNotchOption::nowPlayingOnly) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::notchHeightMode), WindowHeightMode::matchRealNotchSize) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::customAccentColorData), std::nullopt) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::selectedVisualizer), std::nullopt) << c.key;
        EXPECT_EQ(store->value(PreferenceKeys::musicControlSlots).size(), 5) << c.key;

        // A write of another key keeps the odd object as it was.
        store->setValue(PreferenceKeys::showEmojis, true);
        drainEvents();
        // The default was only handed to the reader. Had it been written back, the save of the
        // other key would have replaced the odd value here.
        EXPECT_EQ(state->stored.value(name), c.stored) << c.key;
    }
}

// The counterpart of the test above: with the exact text the stored value wins. Each value here
// differs from its key's default, so a silent fall back to the default would fail.
TEST(PreferenceStore, ExactRawValuesReadAsTheirCase)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    state->stored = QJsonObject{
        {QStringLiteral("mediaController"), QStringLiteral("Apple Music")},
        {QStringLiteral("sneakPeekStyles"), QStringLiteral("内嵌")},
        {QStringLiteral("optionKeyAction"), QStringLiteral("无操作")},
        {QStringLiteral("musicControlSlotLimit"), 7},
    };
    auto store = MemoryPreferenceBackend::makeStore(state);
    EXPECT_EQ(store->value(PreferenceKeys::mediaController), MediaControllerType::appleMusic);
    EXPECT_EQ(store->value(PreferenceKeys::sneakPeekStyles), SneakPeekStyle::inline_);
    EXPECT_EQ(store->value(PreferenceKeys::optionKeyAction), OptionKeyAction::none);
    EXPECT_EQ(store->value(PreferenceKeys::musicControlSlotLimit), 7);
}

TEST(PreferenceStore, ControlSlotsAreArraysOfQuotedRawValues)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    const QList buttons{MusicControlButton::none, MusicControlButton::previous, MusicControlButton::playPause,
                      MusicControlButton::next, MusicControlButton::none};
    store->setValue(PreferenceKeys::musicControlSlots, buttons);
    drainEvents();
    // Each element carries its own quotation marks inside the JSON string, so the button next is
    // stored as the six characters "next" with the quotes included.
    EXPECT_EQ(state->stored.value(QStringLiteral("musicControlSlots")),
              QJsonValue(QJsonArray{QStringLiteral("\"none\""), QStringLiteral("\"previous\""),
                                    QStringLiteral("\"playPause\""), QStringLiteral("\"next\""),
                                    QStringLiteral("\"none\"")}));
    // A second store has to decode the saved array, whereas the first could answer from its
    // memory.
    EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::musicControlSlots), buttons);

    // Elements that name no button are left out, the rest keep their order; a plain name, as
    // written by hand, reads like its stored form.
    state->stored.insert(QStringLiteral("musicControlSlots"),
                         QJsonArray{QStringLiteral("\"shuffle\""), QStringLiteral("\"bogus\""), 3,
                                    QStringLiteral("next"), QStringLiteral("\"PlayPause\""),
                                    QStringLiteral("\"goForward\"")});
    // Of six elements three remain. The number 3 is no text, "bogus" names nothing and "PlayPause"
    // differs in letter case from playPause.
    EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::musicControlSlots),
              (QList{MusicControlButton::shuffle, MusicControlButton::next, MusicControlButton::goForward}));

    // A list of which nothing can be read is no list: the default row, never an empty one.
    for (const QJsonArray &unreadable : {QJsonArray{}, QJsonArray{QStringLiteral("Play"), 1, QStringLiteral("\"\"")}}) {
        // The state is changed behind the first store's back, which is fine because each check
        // makes a new store from it.
        state->stored.insert(QStringLiteral("musicControlSlots"), unreadable);
        EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::musicControlSlots),
                  PreferenceKeys::musicControlSlots.defaultValue());
    }
}

// The record is stored as one string of JSON text and not as a nested object, though both forms
// can be read.
TEST(PreferenceStore, VisualizerIsJsonTextWithSortedKeys)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    const CustomVisualizer visualizer{QUuid(QStringLiteral("0e9b3f2c-5d3a-4c1e-9a47-2b8f6d1c0a55")),
                                      QStringLiteral("Waves"), QUrl(QStringLiteral("https://example.org/w.json")),
                                      1.5};
    store->setValue(PreferenceKeys::selectedVisualizer, std::optional(visualizer));
    drainEvents();
    // Compared character by character, so key order and number format count. The UUID is written
    // in capitals although it was given in small letters.
    EXPECT_EQ(state->stored.value(QStringLiteral("selectedVisualizer")).toString(),
              QStringLiteral(R"({"UUID":"0E9B3F2C-5D3A-4C1E-9A47-2B8F6D1C0A55","name":"Waves",)"
                             R"("speed":1.5,"url":"https://example.org/w.json"})"));
    // The letter case makes no difference to the parsed QUuid, so the record read back equals the
    // original.
    EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::selectedVisualizer), visualizer);

    CustomVisualizer faster = visualizer;
    faster.speed = 2;
    EXPECT_NE(faster, visualizer);

    // In order: speed missing, a UUID that does not parse, speed given as text, an empty url, and
    // text that is no JSON. One bad member spoils the whole record; it is not filled in from a
    // default.
    const char *broken[] = {
        R"({"UUID":"0E9B3F2C-5D3A-4C1E-9A47-2B8F6D1C0A55","name":"Waves","url":"https://example.org/w.json"})",
        R"({"UUID":"not-a-uuid","name":"Waves","speed":1,"url":"https://example.org/w.json"})",
        R"({"UUID":"0E9B3F2C-5D3A-4C1E-9A47-2B8F6D1C0A55","name":"Waves","speed":"1","url":"x"})",
        R"({"UUID":"0E9B3F2C-5D3A-4C1E-9A47-2B8F6D1C0A55","name":"Waves","speed":1,"url":""})",
        R"(not json)",
    };
    for (const char *text : broken) {
        state->stored.insert(QStringLiteral("selectedVisualizer"), QString::fromUtf8(text));
        EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::selectedVisualizer),
                  std::nullopt)
            << text;
    }

    // Written by hand as a plain object, the record reads as well; a broken one does not.
    state->stored.insert(QStringLiteral("selectedVisualizer"), visualizer.toJson());
    EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::selectedVisualizer), visualizer);
    for (const char *text : broken) {
        // Parsing "not json" gives a null document, whose object is empty. The last row thus
        // becomes an object without members, which must be refused as well.
        state->stored.insert(QStringLiteral("selectedVisualizer"), QJsonDocument::fromJson(text).object());
        EXPECT_EQ(MemoryPreferenceBackend::makeStore(state)->value(PreferenceKeys::selectedVisualizer),
                  std::nullopt)
            << text;
    }

    // An empty optional takes the key out of the store instead of storing a null.
    store->setValue(PreferenceKeys::selectedVisualizer, std::optional<CustomVisualizer>());
    // This asks the store's memory and not the backend, so no drain is needed first.
    EXPECT_FALSE(store->storedValue(QStringLiteral("selectedVisualizer")));
}

TEST(PreferenceStore, DataIsBase64AndNoneRemovesIt)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    store->setValue(PreferenceKeys::customAccentColorData, std::optional(QByteArray("#FF336699")));
    drainEvents();
    // The nine bytes become twelve base64 characters without padding; the first three, "#FF", give
    // "I0ZG". The object around them marks the value as data: a plain string under this key reads
    // as none.
    EXPECT_EQ(state->stored.value(QStringLiteral("customAccentColorData")),
              QJsonValue(QJsonObject{{QStringLiteral("base64"), QStringLiteral("I0ZGMzM2Njk5")}}));
    EXPECT_EQ(store->value(PreferenceKeys::customAccentColorData), QByteArray("#FF336699"));

    store->setValue(PreferenceKeys::customAccentColorData, std::optional<QByteArray>());
    // The removal reaches the backend's state only with the next save.
    drainEvents();
    EXPECT_FALSE(state->stored.contains(QStringLiteral("customAccentColorData")));
    EXPECT_EQ(store->value(PreferenceKeys::customAccentColorData), std::nullopt);
}

TEST(PreferenceStore, QuickShareDefaultIsWorkedOutOnceAtFirstRead)
{
    {
        auto store = MemoryPreferenceBackend::makeStore();
        // This first read happens without a hook, and its answer becomes the default for as long
        // as this store lives. The hook set next comes too late.
        EXPECT_EQ(store->value(PreferenceKeys::quickShareProvider), QStringLiteral("System Share Menu"));
        // A provider found later does not change the default of this run.
        PreferenceKeys::setQuickShareDefaultHook(*store, [] { return QStringLiteral("Bluetooth"); });
        EXPECT_EQ(store->value(PreferenceKeys::quickShareProvider), QStringLiteral("System Share Menu"));
    }
    {
        auto store = MemoryPreferenceBackend::makeStore();
        QString provider = QStringLiteral("KDE Connect");
        int calls = 0;
        PreferenceKeys::setQuickShareDefaultHook(*store, [&] {
            ++calls;
            return provider;
        });
        // Asking for the registered default does not run the hook, so before the first read there
        // is none.
        EXPECT_FALSE(store->registeredDefault(QStringLiteral("quickShareProvider")));
        EXPECT_EQ(store->value(PreferenceKeys::quickShareProvider), QStringLiteral("KDE Connect"));
        // The hook would now give another answer. The unchanged result below shows that the first
        // one was kept.
        provider = QStringLiteral("Bluetooth");
        EXPECT_EQ(store->value(PreferenceKeys::quickShareProvider), QStringLiteral("KDE Connect"));
        EXPECT_EQ(calls, 1);
        // A computed default is still only a default, so a value set explicitly takes precedence.
        store->setValue(PreferenceKeys::quickShareProvider, QStringLiteral("E-Mail"));
        EXPECT_EQ(store->value(PreferenceKeys::quickShareProvider), QStringLiteral("E-Mail"));
    }
}

TEST(PreferenceStore, ObserversGetTheCurrentValueAndEveryChange)
{
    auto store = MemoryPreferenceBackend::makeStore();
    // The observation lasts as long as this object. The lambda refers to local variables, so the
    // context must not outlive them in use.
    QObject context;
    QList<bool> seen;
    // The observer is called with the current value before observe returns, as the check on the
    // next line needs no drain.
    store->observe(PreferenceKeys::hudReplacement, &context, [&](bool v) { seen.append(v); });
    EXPECT_EQ(seen, QList<bool>{false});

    store->setValue(PreferenceKeys::hudReplacement, true);
    store->setValue(PreferenceKeys::hudReplacement, true); // no change, no call
    store->setValue(PreferenceKeys::inlineHUD, true);      // another key
    // The stored true goes and the default false shows through, which is a change of value and is
    // announced. The calls are thus false at the start, true for the first write and false for the
    // removal.
    store->remove(PreferenceKeys::hudReplacement);         // back to the default
    EXPECT_EQ(seen, (QList<bool>{false, true, false}));

    QList<bool> later;
    {
        QObject shortLived;
        // The last argument turns off the first call with the current value, so only real changes
        // are recorded.
        store->observe(PreferenceKeys::hudReplacement, &shortLived, [&](bool v) { later.append(v); }, false);
        store->setValue(PreferenceKeys::hudReplacement, true);
    }
    // The value does change here, from true to false, but the context is gone and the observer
    // stays silent.
    store->setValue(PreferenceKeys::hudReplacement, false);
    EXPECT_EQ(later, QList<bool>{true});
}

TEST(PreferenceStore, WritesFromAnotherThreadAreReadableAndAnnouncedOnTheStoreThread)
{
    auto store = MemoryPreferenceBackend::makeStore();
    QObject context;
    QThread *announcedOn = nullptr;
    // Without the call at the start, the pointer can be set only by an announced change and not by
    // observing itself.
    store->observe(PreferenceKeys::gestureSensitivity, &context, [&](double) { announcedOn = QThread::currentThread(); },
                   false);
    // The thread writes and reads while the test's own thread reads the same key. The values read
    // on the way are discarded, because what is tried here is simultaneous access.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 0; i < 1000; ++i) {
            store->setValue(PreferenceKeys::gestureSensitivity, double(i));
            (void)store->value(PreferenceKeys::gestureSensitivity);
        }
    }));
    writer->start();
    for (int i = 0; i < 1000; ++i)
        (void)store->value(PreferenceKeys::gestureSensitivity);
    // The thread has to finish before its QThread object is destroyed. It also makes certain that
    // the last write, 999, has been made before the value is read.
    writer->wait();
    // Readable before any event has run, since only the announcement waits for the loop.
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::gestureSensitivity), 999);
    // Announcements of writes from the other thread are queued for the store's thread and run
    // here.
    drainEvents();
    EXPECT_EQ(announcedOn, QThread::currentThread());
}

TEST(PreferenceStore, ABurstOfWritesInOneTurnIsOneSave)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    for (int i = 0; i < 1000; ++i)
        store->setValue(PreferenceKeys::gestureSensitivity, double(i));
    // The loop has not turned yet, so a thousand changes have cost no save.
    EXPECT_EQ(state->saves, 0);
    drainEvents();
    EXPECT_EQ(state->saves, 1);
    // The one save holds the state at the time it runs, so the 999 values before the last never
    // reach the backend.
    EXPECT_EQ(state->stored.value(QStringLiteral("gestureSensitivity")), QJsonValue(999));

    store->setValue(PreferenceKeys::showEmojis, true);
    store.reset(); // pending changes are written when the store goes
    EXPECT_EQ(state->saves, 2);
    EXPECT_EQ(state->stored.value(QStringLiteral("showEmojis")), QJsonValue(true));
}

// Start-up holds the saves until the island shows: changes wait in memory (and read back
// at once), letting go writes them in one save, and nothing waiting is no save.
TEST(PreferenceStore, HeldSavesWaitAndAreWrittenOnceLetGo)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    store->holdSaves(true);
    store->setValue(PreferenceKeys::gestureSensitivity, 3.0);
    store->setValue(PreferenceKeys::showEmojis, true);
    // Without the hold this drain would save; the zero that follows shows the hold at work.
    drainEvents();
    EXPECT_EQ(state->saves, 0);
    EXPECT_EQ(store->value(PreferenceKeys::gestureSensitivity), 3.0);
    // Letting go saves within the call itself, so the count is checked without a drain.
    store->holdSaves(false);
    EXPECT_EQ(state->saves, 1);
    EXPECT_EQ(state->stored.value(QStringLiteral("showEmojis")), QJsonValue(true));
    store->holdSaves(true);
    store->holdSaves(false);
    EXPECT_EQ(state->saves, 1) << "a save with nothing to write";
    store->holdSaves(true);
    store->setValue(PreferenceKeys::showEmojis, false);
    // Destruction saves even while the hold is on, so a program that quits during start-up loses
    // no change.
    store.reset(); // still written when the store goes
    EXPECT_EQ(state->saves, 2);
    EXPECT_EQ(state->stored.value(QStringLiteral("showEmojis")), QJsonValue(false));
}

// Sets one value of each kind: a bool, a fraction, a whole number, an enum and a list.
TEST(PreferenceFile, RoundTripInNaturalJsonTypesOwnerOnly)
{
    FileFixture f;
    {
        auto store = f.open();
        store->setValue(PreferenceKeys::showOnAllDisplays, true);
        store->setValue(PreferenceKeys::notchHeight, 40.5);
        store->setValue(PreferenceKeys::systemHubMaxResults, 20);
        store->setValue(PreferenceKeys::mediaController, MediaControllerType::spotify);
        store->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{QStringLiteral("/srv/music")});
        drainEvents();
    }
    const QJsonObject onDisk = f.readFile();
    // The whole object is compared, so a default that slipped into the file would fail here as an
    // extra member.
    EXPECT_EQ(onDisk, (QJsonObject{
                          {QStringLiteral("showOnAllDisplays"), true},
                          {QStringLiteral("notchHeight"), 40.5},
                          {QStringLiteral("systemHubMaxResults"), 20},
                          {QStringLiteral("mediaController"), QStringLiteral("Spotify")},
                          {QStringLiteral("systemHubSearchCustomPaths"), QJsonArray{QStringLiteral("/srv/music")}},
                      }));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(f.path()).constData(), &st), 0);
    // The mask removes the file type bits. What remains has to be exactly read and write for the
    // owner, whatever the umask leaves to others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto again = f.open();
    EXPECT_TRUE(again->value(PreferenceKeys::showOnAllDisplays));
    EXPECT_DOUBLE_EQ(again->value(PreferenceKeys::notchHeight), 40.5);
    EXPECT_EQ(again->value(PreferenceKeys::systemHubMaxResults), 20);
    EXPECT_EQ(again->value(PreferenceKeys::mediaController), MediaControllerType::spotify);
}

TEST(PreferenceFile, NumbersAreReadWithinTheRangeTheirControlOffers)
{
    // The file is the user's to edit: whatever number it holds, a key with a control reads
    // within that control's range, and the stored text is left as it was.
    struct Case {
        const char *key;
        // Kept as raw text so that 1e9, 1.7e308 and quoted numbers reach the parser just as a
        // person could type them.
        const char *stored; // JSON text
        double read;
    } cases[] = {
        {"openNotchWidth", "1e9", 900},
        {"openNotchWidth", "-1", 400},
        {"openNotchWidth", "1.7e308", 900},
        {"openNotchWidth", "650", 650},
        {"openNotchHeight", "1e9", 350},
        {"openNotchHeight", "0", 120},
        {"notchHeight", "1", 15},
        {"notchHeight", "100", 45},
        {"nonNotchHeight", "-20", 0},
        {"nonNotchHeight", "40.5", 40},
        {"minimumHoverDuration", "60", 1},
        {"minimumHoverDuration", "-0.5", 0},
        {"minimumHoverDuration", "0.5", 0.5},
        {"waitInterval", "1e6", 10},
        {"waitInterval", "-3", 0},
        {"systemHubMonitorRefresh", "0", 1},
        {"systemHubMonitorRefresh", "1e-300", 1},
        {"systemHubMonitorRefresh", "3600", 5},
        {"systemHubMaxResults", "1e12", 200}, // beyond any int, still a number too large
        {"systemHubMaxResults", "-5", 20},
        {"systemHubMaxResults", "2.5", 50},   // not a whole number: the default
        {"systemHubMaxResults", "\"100\"", 50}, // not a number: the default
        {"gestureSensitivity", "1e9", 1e9},  // no control sets it: read as stored
    };
    // Finds the typed key for a name. The whole-number key has another type than the fractional
    // ones, so it cannot join the list of pointers and is dealt with first.
    const auto read = [](const PreferenceStore &store, const QString &name) -> double {
        if (name == PreferenceKeys::systemHubMaxResults.name())
            return store.value(PreferenceKeys::systemHubMaxResults);
        for (const auto *key : {&PreferenceKeys::openNotchWidth, &PreferenceKeys::openNotchHeight,
                                &PreferenceKeys::notchHeight, &PreferenceKeys::nonNotchHeight,
                                &PreferenceKeys::minimumHoverDuration, &PreferenceKeys::waitInterval,
                                &PreferenceKeys::systemHubMonitorRefresh, &PreferenceKeys::gestureSensitivity})
            if (key->name() == name)
                return store.value(*key);
        // An ASSERT cannot be used in a function that returns a value, so an unknown name is
        // recorded as a failure and the lambda still returns a number.
        ADD_FAILURE() << "no such key " << name.toStdString();
        return 0;
    };
    for (const Case &c : cases) {
        // Names the row in failure messages, which would otherwise look the same for each round.
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        FileFixture f;
        // For the first row this gives {"openNotchWidth": 1e9}.
        const QByteArray bytes = QByteArray("{\"") + c.key + "\": " + c.stored + "}";
        f.writeFile(bytes);
        auto store = f.open();
        // A number outside the range moves to the nearer end: for openNotchWidth, 1e9 reads as 900
        // and -1 as 400, while 650 stays. A value of the wrong kind is not moved but replaced by
        // the default, as 2.5 is for the whole-number key.
        EXPECT_DOUBLE_EQ(read(*store, QString::fromLatin1(c.key)), c.read);
        // Changing another key forces the whole file to be written again, which is when a bounded
        // value could slip into it.
        store->setValue(PreferenceKeys::showEmojis, true);
        store.reset();
        // Both sides are parsed JSON, so the number has to be the same but its spelling may
        // change.
        EXPECT_EQ(f.readFile().value(QString::fromLatin1(c.key)),
                  QJsonDocument::fromJson(bytes).object().value(QString::fromLatin1(c.key)));
    }
}

TEST(PreferenceFile, ListsAreReadWithinTheirBoundsAndKeptAsFarAsRead)
{
    // A list as long as a hand edit or a runaway script can make it reads as no more than its
    // key's bound (the slots a row has, distinct gauges, a number of folders). A save of
    // another key keeps of it what a reader looks at, and no more, in a file without
    // indentation: the file then reads as it did, and no start has to write it whole again.
    const auto texts = [](const QString &format, int count) {
        QJsonArray array;
        for (int i = 0; i < count; ++i)
            array.append(format.arg(i));
        return array;
    };
    // The first element names no button and the second does. This shows that a skipped element
    // uses up none of the row's slots.
    QJsonArray slotList{QStringLiteral("bogus"), QStringLiteral("\"shuffle\"")};
    for (int i = 0; i < 100'000; ++i)
        slotList.append(QStringLiteral("\"next\""));
    // The repeated name stands before the second distinct one, so cutting the list to its bound
    // before dropping duplicates could lose "memory".
    QJsonArray gauges{QStringLiteral("cpu"), QStringLiteral("cpu"), QStringLiteral("memory")};
    for (int i = 0; i < 100'000; ++i)
        gauges.append(QStringLiteral("cpu"));
    const QJsonArray paths = texts(QStringLiteral("/data/%1"), 200'000);
    const QJsonObject stored{
        {QStringLiteral("musicControlSlots"), slotList},
        {QStringLiteral("systemHubEnabledGauges"), gauges},
        {QStringLiteral("systemHubSearchCustomPaths"), paths},
    };

    FileFixture f;
    f.writeFile(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    auto store = f.open();
    using B = MusicControlButton;
    // "bogus" is skipped, shuffle comes first and four of the many next entries fill the row up to
    // five.
    EXPECT_EQ(store->value(PreferenceKeys::musicControlSlots), (QList<B>{B::shuffle, B::next, B::next, B::next, B::next}));
    EXPECT_EQ(store->value(PreferenceKeys::systemHubEnabledGauges), (QStringList{"cpu", "memory"}));
    QStringList first100;
    // Builds the same texts again up to /data/99, the first hundred of the 200,000 in the file.
    for (const QJsonValue &path : texts(QStringLiteral("/data/%1"), 100))
        first100.append(path.toString());
    EXPECT_EQ(store->value(PreferenceKeys::systemHubSearchCustomPaths), first100);

    // Many distinct names: as many as the bound.
    store->setStoredValue(QStringLiteral("systemHubEnabledGauges"), texts(QStringLiteral("gauge %1"), 50'000));
    // The bound is taken from the key itself, so this check follows when the bound is changed.
    EXPECT_EQ(store->value(PreferenceKeys::systemHubEnabledGauges).size(),
              PreferenceKeys::systemHubEnabledGauges.listBounds()->maximumCount);
    // A list of texts with anything else in it is no list of texts: the default.
    store->setStoredValue(QStringLiteral("systemHubEnabledGauges"), QJsonArray{QStringLiteral("disk"), 7});
    // Unlike the control slots, where a bad element is skipped, one foreign element here spoils
    // the whole list, "disk" included.
    EXPECT_EQ(store->value(PreferenceKeys::systemHubEnabledGauges), (QStringList{"cpu", "memory"}));
    // Puts the original list back, because the saved file is compared with it below.
    store->setStoredValue(QStringLiteral("systemHubEnabledGauges"), gauges);

    store->setValue(PreferenceKeys::showEmojis, true);
    store.reset();
    const QJsonObject after = f.readFile();
    // The number of stored elements a reader looks at, and so the number that a save keeps of each
    // list.
    constexpr qsizetype kScanned = StoredPreference<QStringList>::scannedElements;
    for (const QString &key : stored.keys()) {
        const QJsonArray kept = after.value(key).toArray();
        // Has to stop the test on failure, since the loop below reads up to this index.
        ASSERT_EQ(kept.size(), kScanned) << key.toStdString();
        // The kept part is the raw beginning of the list, with "bogus" and the duplicates still in
        // it, and not the list as it was interpreted.
        for (qsizetype i = 0; i < kScanned; ++i)
            ASSERT_EQ(kept.at(i), stored.value(key).toArray().at(i)) << key.toStdString() << " " << i;
    }
    EXPECT_EQ(after.value(QStringLiteral("showEmojis")), QJsonValue(true));
    // Indented output would put each element on its own line, so a single line break anywhere
    // means the file was not written compactly.
    EXPECT_FALSE(readBytes(f.path()).contains('\n'));
    // The shortened file must give the same three results as the full one did.
    const auto again = f.open();
    EXPECT_EQ(again->value(PreferenceKeys::musicControlSlots), (QList<B>{B::shuffle, B::next, B::next, B::next, B::next}));
    EXPECT_EQ(again->value(PreferenceKeys::systemHubEnabledGauges), (QStringList{"cpu", "memory"}));
    EXPECT_EQ(again->value(PreferenceKeys::systemHubSearchCustomPaths), first100);
}

// Infinity can be compared with the ends of a range and so moves to one of them. NaN compares
// false with any number, so it has no nearer end and the default is used.
TEST(PreferenceStore, NotANumberReadsAsTheDefaultAndInfinityAsTheNearerEnd)
{
    // JSON holds neither, but a value put in memory can.
    auto store = MemoryPreferenceBackend::makeStore();
    store->setStoredValue(PreferenceKeys::openNotchWidth.name(), std::numeric_limits<double>::quiet_NaN());
    // This key has no range to apply, yet NaN still gives its default.
    store->setStoredValue(PreferenceKeys::gestureSensitivity.name(), std::numeric_limits<double>::quiet_NaN());
    store->setStoredValue(PreferenceKeys::openNotchHeight.name(), std::numeric_limits<double>::infinity());
    store->setStoredValue(PreferenceKeys::waitInterval.name(), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::openNotchWidth), 510);
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::gestureSensitivity), 200);
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::openNotchHeight), 350);
    EXPECT_DOUBLE_EQ(store->value(PreferenceKeys::waitInterval), 0);
}

TEST(PreferenceFile, SavesReplaceTheFileWholeAndLeaveNothingBehind)
{
    FileFixture f;
    f.writeFile(R"({"menubarIcon": false, "somethingElse": [1, 2]})");
    struct stat before {};
    // The inode number identifies the file itself and is compared after the save.
    ASSERT_EQ(::stat(QFile::encodeName(f.path()).constData(), &before), 0);
    // What an earlier save killed midway left behind goes at start; the user's own copies
    // beside the file stay.
    const QString folder = QFileInfo(f.path()).absolutePath();
    // Only the first name has the form of a save's temporary file. The other two merely begin with
    // the preference file's name, which must not be enough to have them deleted.
    for (const char *name : {".pelmora-save.preferences.json.Xy12ab.tmp", "preferences.json.backup", "preferences.json.before"}) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"menubarIc");
    }

    auto store = f.open();
    EXPECT_FALSE(store->value(PreferenceKeys::menubarIcon));
    store->setValue(PreferenceKeys::enableLyrics, true);
    drainEvents();

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(f.path()).constData(), &after), 0);
    // A new file renamed over the old one has another inode number. The old file still exists
    // while the new one is written, so the number cannot be reused by chance.
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place instead of replaced";
    // The temporary name starts with a dot, so without the Hidden flag a leftover would go
    // unnoticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("preferences.json"), QStringLiteral("preferences.json.backup"),
                           QStringLiteral("preferences.json.before")}));
    // Keys the program does not know survive.
    EXPECT_EQ(f.readFile().value(QStringLiteral("somethingElse")), QJsonValue(QJsonArray{1, 2}));
}

TEST(PreferenceFile, AnUnparsableFileIsKeptAsideNotOverwritten)
{
    // The first is cut off in the middle, the second is valid JSON whose root is an array. Both
    // count as unparsable, since only an object can hold keys.
    for (const QByteArray &bytes : {QByteArray("{\"menubarIcon\": fals"), QByteArray("[true]")}) {
        FileFixture f;
        f.writeFile(bytes);
        // Has to exist before the store is opened, because the warning comes while the file is
        // loaded.
        DiagnosticsRecorder log;
        auto store = f.open();
        EXPECT_TRUE(store->value(PreferenceKeys::menubarIcon));
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines.first().startsWith(QStringLiteral("⚠️ ")));

        const QDir folder(QFileInfo(f.path()).absolutePath());
        // The end of the name varies, hence the pattern.
        const QStringList aside = folder.entryList({QStringLiteral("preferences.json.unparsable-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy is byte for byte what the user had, so it can still be repaired by hand.
        EXPECT_EQ(kept.readAll(), bytes);

        // With the old content put aside, the original name is free again and saving goes on as
        // usual.
        store->setValue(PreferenceKeys::menubarIcon, false);
        drainEvents();
        EXPECT_EQ(f.readFile().value(QStringLiteral("menubarIcon")), QJsonValue(false));
        // The save must not put the new, valid file aside as well.
        EXPECT_EQ(folder.entryList({QStringLiteral("preferences.json.unparsable-*")}), aside);
    }
}

TEST(PreferenceFile, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // One kind of thing that can stand where the preference file belongs, and how to put it there.
    struct Case {
        const char *name;
        std::function<void(const FileFixture &)> make;
    };
    // Outside the preference folder but still within the temporary one, so it is cleaned up with
    // the fixture and does not disturb the listing at the end.
    const auto outside = [](const FileFixture &f) { return f.dir.filePath(QStringLiteral("outside.json")); };
    const Case cases[] = {
        {"a folder", [](const FileFixture &f) { QDir().mkpath(f.path()); }},
        {"a FIFO", [](const FileFixture &f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f.path()).constData(), 0600), 0); }},
        {"a link to a file outside",
         [&](const FileFixture &f) {
             QFile target(outside(f));
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             target.write(R"({"menubarIcon": false})");
             target.close();
             ASSERT_TRUE(QFile::link(outside(f), f.path()));
         }},
        {"a dangling link", [&](const FileFixture &f) { ASSERT_TRUE(QFile::link(outside(f), f.path())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileFixture f;
        // Neither mkfifo nor a link creates the parent folder.
        QDir().mkpath(QFileInfo(f.path()).absolutePath());
        c.make(f);
        // Empty for the cases without such a file, which then also shows that none was created.
        const QByteArray outsideBefore = readBytes(outside(f));
        struct stat before {};
        // Looks at the link itself and not at its target. A plain stat would fail on the dangling
        // link.
        ASSERT_EQ(::lstat(QFile::encodeName(f.path()).constData(), &before), 0);

        DiagnosticsRecorder log;
        // Opening a FIFO to read normally waits until someone opens it to write, so a careless
        // open would hang the test here.
        FifoWatchdog watchdog(f.path());
        auto store = f.open();
        EXPECT_FALSE(watchdog.stop()) << "the store blocked opening its file";
        EXPECT_FALSE(store->writesAllowed());
        EXPECT_TRUE(log.contains(QStringLiteral("could not be read"))) << qPrintable(log.lines.join(u'\n'));
        // Two changes are made, then events are drained and the store is destroyed. Both occasions
        // for a save pass, and neither may touch the path.
        store->setValue(PreferenceKeys::menubarIcon, false);
        store->setValue(PreferenceKeys::enableLyrics, true);
        EXPECT_TRUE(store->value(PreferenceKeys::enableLyrics)); // still works in memory
        drainEvents();
        store.reset();

        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(f.path()).constData(), &after), 0);
        // The same inode and mode mean that the entry was neither replaced nor had its permissions
        // changed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Writing through the link would leave the link as it was and change the file behind it,
        // so the target is checked separately.
        EXPECT_EQ(readBytes(outside(f)), outsideBefore);
        // A FIFO and a dangling link are listed only with the System flag. The single name also
        // rules out a temporary file or a copy put aside.
        EXPECT_EQ(QDir(QFileInfo(f.path()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{QStringLiteral("preferences.json")});
    }
}

TEST(PreferenceFile, AWriteThatFailsKeepsThePreviousFileAndTheNextSaveTriesAgain)
{
    // A file system small enough to be filled up. Mounting it needs rights that the test may not
    // have, in which case the test is skipped.
    SmallDevice device;
    if (!device.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const QString path = device.dir.filePath(QStringLiteral("PelmoraIsland/preferences.json"));
    // Used without a store, so that the result and the error text of each save can be checked
    // directly.
    JsonFilePreferenceBackend backend(path);
    ASSERT_TRUE(backend.save(QJsonObject{{QStringLiteral("menubarIcon"), false}}));
    const QByteArray original = readBytes(path);
    ASSERT_FALSE(original.isEmpty());
    ASSERT_TRUE(device.fill());

    QJsonObject longer;
    // The 200 values of 32 characters come to 6,400 bytes before keys and punctuation, far more
    // than the first save needed.
    for (int i = 0; i < 200; ++i)
        longer.insert(QStringLiteral("key%1").arg(i), QStringLiteral("a value long enough to need room"));
    const auto saved = backend.save(longer);
    // Has to stop the test if the save succeeded, because the next line asks for the error.
    ASSERT_FALSE(saved);
    // The expected text is taken from the system, so the check does not depend on its wording or
    // language.
    EXPECT_TRUE(saved.error().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << qPrintable(saved.error());
    // The old file is not opened for writing before the new one is complete, so running out of
    // room leaves it as it was.
    EXPECT_EQ(readBytes(path), original);
    // The half-written temporary file is gone too; left there, it would go on using up the full
    // device.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("preferences.json")});

    device.makeRoom();
    // The same backend object is used again, so a failed save must not leave it refusing later
    // ones.
    EXPECT_TRUE(backend.save(longer));
    const auto loaded = backend.load();
    EXPECT_EQ(loaded.status, PreferenceBackend::LoadStatus::Loaded);
    EXPECT_EQ(loaded.values, longer);
}

TEST(PreferenceFile, AFailedSaveSaysWhyAndWhatIsKept)
{
    FileFixture f;
    f.writeFile(R"({"menubarIcon": false})");
    // Opened while the file can still be read, so that this store is allowed to write and really
    // attempts the save.
    auto store = f.open();
    // The file's folder turns into a file: nothing can be written there any more.
    const QString folder = QFileInfo(f.path()).absolutePath();
    // A plain file under the folder's name stops the folder from being created for root as well,
    // whom permission bits would not hold back.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Started only now, so that the single line expected below comes from the failed save.
    DiagnosticsRecorder log;
    store->setValue(PreferenceKeys::enableLyrics, true);
    drainEvents();
    // One failed save gives one line. The check must stop the test on failure, since first() needs
    // an element.
    ASSERT_EQ(log.lines.size(), 1);
    const QString line = log.lines.first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("❌ "))) << qPrintable(line);
    EXPECT_TRUE(line.contains(f.path())) << qPrintable(line);
    EXPECT_TRUE(line.contains(QStringLiteral("cannot create the folder ") + folder)) << qPrintable(line);
    EXPECT_TRUE(line.contains(QStringLiteral("hold until the program quits"))) << qPrintable(line);
    EXPECT_TRUE(store->value(PreferenceKeys::enableLyrics)) << "the change holds in memory";
}

TEST(PreferenceFile, DefaultPathFollowsXdgConfigHome)
{
    // The variable belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/pelmora-config-test");
    EXPECT_EQ(JsonFilePreferenceBackend::defaultPath(),
              QStringLiteral("/tmp/pelmora-config-test/PelmoraIsland/preferences.json"));
    qunsetenv("XDG_CONFIG_HOME");
    // The second answer differs from the first within one run, so the path is worked out from the
    // environment at each call and not remembered.
    EXPECT_EQ(JsonFilePreferenceBackend::defaultPath(),
              QDir::homePath() + QStringLiteral("/.config/PelmoraIsland/preferences.json"));
    // A null array means the variable was not set, which is how it has been left above. One that
    // was set but empty is not null and is restored.
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace PreferenceStoreTests
