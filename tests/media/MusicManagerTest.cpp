// The now-playing model over fake media sources, a recorder in the island's place, a manual
// clock, a real HTTPS lyrics server on the loopback interface and fake MPRIS players on a
// private bus.
#include "media/MusicManager.h"

#include "media/LyricsSearch.h"
#include "media/MprisPeerPlayers.h"
#include "platform/PeerApplications.h"
#include "media/AverageColor.h"
#include "core/PreferenceKeys.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PngBytes.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMetaMethod>
#include "platform/Network.h"
#include "tests/support/PumpEvents.h"
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

// Global like the type: gtest finds printers by argument-dependent lookup.
void PrintTo(const SyncedLyricLine &line, std::ostream *os)
{
    *os << line.time << " \"" << line.text.toStdString() << '"';
}

namespace MusicManagerTests {

using namespace std::chrono_literals;
namespace peers = pelmora::peers;

constexpr int waitMs = 120'000;

// The manual clock's start, the date every state below was read at.
const QDateTime t0(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
// The application the tracks belong to unless a test changes it. It has an icon only where a test
// puts one into `icons`.
const QString player = QStringLiteral("org.example.Player");

// One colour throughout, so that a single pixel is enough to recognise the image.
QImage filled(QColor colour, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A large image takes long enough to decode that a small one started after it is done first.
const QByteArray redArt = pngBytes(filled(Qt::red, 8));
// Nine million pixels against the 64 of `redArt`, in the same colour: the pixel looks alike, but
// the bytes differ.
const QByteArray slowRedArt = pngBytes(filled(Qt::red, 3000));
const QByteArray blueArt = pngBytes(filled(Qt::blue, 8));
const QByteArray notAnImage = QByteArrayLiteral("these bytes are no image");

// A state as a source would publish it. The reading's date is t0 whatever the manual clock says,
// so a test that depends on elapsed time sets `lastUpdated` itself. No artwork (nullopt) is a
// different case from bytes that do not decode.
PlaybackState track(const QString &title, std::optional<QByteArray> artwork = std::nullopt, bool playing = true)
{
    PlaybackState s;
    s.bundleIdentifier = player;
    s.isPlaying = playing;
    s.title = title;
    s.artist = QStringLiteral("Artist");
    s.album = QStringLiteral("Album");
    s.duration = 210;
    s.lastUpdated = t0;
    s.artwork = std::move(artwork);
    return s;
}

// A null image has no pixel to read. It gives an invalid colour, which equals none of the expected
// ones, so a comparison fails plainly.
QColor pixel(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// The length is taken from the body, so the client can tell where the answer ends although the
// connection is not closed here.
QByteArray jsonResponse(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\nContent-Length: "
         + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Every signal an object sends, by name.
class SignalRecorder {
public:
    // Starts behind QObject's own methods, which leaves out `destroyed` and `objectNameChanged`.
    // The spies listen from construction on, so a test creates the recorder after the set-up whose
    // signals it does not want to see.
    explicit SignalRecorder(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            m_names << QString::fromLatin1(method.name());
            m_spies.push_back(std::make_unique<QSignalSpy>(object, method));
        }
    }
    // A signal is listed once however often it was sent, and the names are sorted, so the expected
    // list does not depend on the order of declaration.
    QStringList fired() const
    {
        QStringList names;
        for (size_t i = 0; i < m_spies.size(); ++i)
            if (!m_spies[i]->isEmpty())
                names << m_names[qsizetype(i)];
        names.sort();
        return names;
    }

private:
    // Runs parallel to `m_spies`: the name at an index belongs to the spy at the same index, so
    // both must be appended to together.
    QStringList m_names;
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// Memory for controllers that hands out the most recently freed place first, as the heap
// often does, so that a new controller can sit where the replaced one was.
struct ControllerArena {
    // Room for one allocation of std::allocate_shared, which puts the reference counts and the
    // controller into one block. A larger block makes allocate() throw.
    static constexpr size_t slotSize = 4096;
    static constexpr int slotCount = 4;
    // The alignment is that of the whole array. It holds for the later places too, because 4096 is
    // a multiple of it.
    alignas(std::max_align_t) std::byte places[slotCount][slotSize];
    bool used[slotCount] = {};
    QList<int> freed; // the most recent last
};

// A standard allocator over a ControllerArena. std::allocate_shared converts it to one for its own
// block type through the constructor template, and the copies stay interchangeable because they
// point to the same arena. The arena must outlive the controllers placed in it.
template<class T>
struct ArenaAllocator {
    using value_type = T;
    ControllerArena *arena;

    explicit ArenaAllocator(ControllerArena *a) : arena(a) {}
    template<class U>
    ArenaAllocator(const ArenaAllocator<U> &other) : arena(other.arena)
    {
    }
    T *allocate(size_t n)
    {
        int slot = -1;
        // Entries stay in `freed` when their place is taken again, so the flag decides. With place
        // 0 freed and reused, `freed` still holds 0 but used[0] is true, and the search goes on to
        // the untouched places, giving 1.
        for (qsizetype i = arena->freed.size() - 1; i >= 0 && slot < 0; --i)
            if (!arena->used[arena->freed[i]])
                slot = arena->freed[i];
        for (int i = 0; i < ControllerArena::slotCount && slot < 0; ++i)
            if (!arena->used[i])
                slot = i;
        if (slot < 0 || n * sizeof(T) > ControllerArena::slotSize)
            throw std::bad_alloc();
        arena->used[slot] = true;
        return reinterpret_cast<T *>(arena->places[slot]);
    }
    // allocate() hands out the starts of places, so comparing addresses finds the place. Appending
    // it last makes it the first candidate for the next allocation.
    void deallocate(T *p, size_t)
    {
        for (int i = 0; i < ControllerArena::slotCount; ++i)
            if (reinterpret_cast<std::byte *>(p) == arena->places[i]) {
                arena->used[i] = false;
                arena->freed.append(i);
            }
    }
    template<class U>
    bool operator==(const ArenaAllocator<U> &other) const
    {
        return arena == other.arena;
    }
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would run on. It belongs at the top of a test, before `server` is
// needed.
#define REQUIRE_LYRICS_SERVER()                                                                                        \
    do {                                                                                                               \
        if (!server) {                                                                                                 \
            GTEST_SKIP() << "no TLS here: " << tls->error().message.toStdString();                                     \
        }                                                                                                              \
    } while (false)

// A test sets the members that steer the model (preferences, `probe`, `available`, `startState`,
// `bus`), then calls start(), publishes states through the active fake controller and turns the
// event loop to let the model take them. `asked`, `kinds`, `released` and `log` keep what the
// model did with its controllers.
class MusicManagerTest : public ::testing::Test, public ModelWorld {
protected:
    static void SetUpTestSuite() { tls = &sharedSelfSignedCertificate(); }

    void SetUp() override
    {
        if (!tls->has_value()) {
            // Only a machine without TLS may go on without the server; another certificate error
            // fails the test. The model still needs a lyrics service, so it gets one directed at a
            // local port where this fixture runs no server.
            ASSERT_TRUE(tls->error().unavailable) << tls->error().message.toStdString();
            lyrics = std::make_unique<LyricsSearch>(pelmora::Clock::system(), network.get(),
                                                    QStringLiteral("127.0.0.1:1"));
            return;
        }
        server = std::make_unique<LoopbackHttpServer>(
            [this](QTcpSocket *socket, const HttpRequestHead &request) {
                // The target arrives percent-encoded. Full decoding turns "Timed%20only" back into
                // "Timed only", the form used as a key in `answers`.
                const QString title = QUrlQuery(QUrl::fromEncoded(request.target).query())
                                          .queryItemValue(QStringLiteral("track_name"), QUrl::FullyDecoded);
                // Noted before the answer goes out, so a request counts even when a handler holds
                // its answer back.
                lookedUp << title;
                // A handler replaces the table completely: once it is set, entries in `answers`
                // have no effect.
                if (handler)
                    handler(socket, title);
                else
                    socket->write(answers.value(title, jsonResponse(404, "[]")));
            },
            (*tls)->serverConfiguration());
        // The server's certificate is self-signed, so no authority of the system vouches for it.
        // The client is handed it here to accept the connection.
        lyrics = std::make_unique<LyricsSearch>(pelmora::Clock::system(), network.get(),
                                                QStringLiteral("127.0.0.1:%1").arg(server->port()),
                                                QList<QByteArray>{(*tls)->certificate.toPem()});
    }

    // The model goes first, then decodes still running on the thread pool are waited for, so that
    // none outlasts the test and its members.
    void TearDown() override
    {
        manager.reset();
        settle();
    }

    // Builds the model from the members as they are at this moment, so what it should find at its
    // start must be set before. It may be called again within a test; the lists and counters then
    // go on from where they were unless the test clears them.
    void start()
    {
        manager.reset(); // before the players it asks
        peerPlayers = std::make_unique<MprisPeerPlayers>(bus);
        manager = std::make_unique<MusicManager>(MusicManager::Services{
            .preferences = prefs.get(),
            .notifications = &notifications,
            .clock = clock,
            .coordinator = &island,
            .probe = [this](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(probe); },
            .createController = [this](MediaControllerType type) -> std::shared_ptr<MediaControllerProtocol> {
                // Requests that are refused are noted here as well, while `kinds` holds just the
                // controllers really made. The difference shows a fallback.
                asked << type;
                if (!available.contains(type))
                    return nullptr;
                // Compared before the new controller is added: `released` equals the number made
                // so far only if every earlier one is gone. For the first it is 0 against 0, thus
                // true.
                oldReleasedAtCreation << (released == int(kinds.size()));
                kinds << type;
                // The running number opens each log line of the controller: "2 togglePlay" is a
                // command to the second one made.
                const QString name = QString::number(kinds.size());
                auto controller = sameAddress ? std::allocate_shared<FakeMediaController>(
                                                    ArenaAllocator<FakeMediaController>(&arena), name, log, startState)
                                              : std::make_shared<FakeMediaController>(name, log, startState);
                // The count goes up while the controller is being destroyed, so the fixture must
                // outlive the controllers it made.
                QObject::connect(controller.get(), &QObject::destroyed, [this] { ++released; });
                controller->favorite = favorite;
                return controller;
            },
            .lyrics = *lyrics,
            .peerPlayers = *peerPlayers,
            .appIcon = [this](const QString &id) -> std::optional<QImage> {
                if (!icons.contains(id))
                    return std::nullopt;
                return icons.value(id);
            },
            .openApplication = [](const QString &) { return true; },
        });
        // Lets what the model queued while it was being built arrive, so that tests begin with the
        // first controller's state applied.
        turn();
    }

    // Starts with lyrics on, once the lookup for the first controller's placeholder is over.
    void startWithLyrics()
    {
        prefs->setValue(PreferenceKeys::enableLyrics, true);
        start();
        // Both parts are needed: before the request has reached the server, the model may not be
        // loading yet either.
        ASSERT_TRUE(pumpEventsUntil([&] { return lookedUp.size() == 1 && !manager->isFetchingLyrics(); }, waitMs, DeferredDeletes::run));
        lookedUp.clear();
    }

    // The cast holds because createController makes no other type. It gives null when no source
    // could be made, so apply() needs an active one.
    FakeMediaController *current() const
    {
        return static_cast<FakeMediaController *>(manager->activeController());
    }

    // The active source publishes `state`; the model takes it on the next turn.
    void apply(const PlaybackState &state)
    {
        current()->publish(state);
        turn();
    }

    // Lets decodes and colour computations finish and their results arrive.
    static void settle()
    {
        // One round is not enough: the result of a decode arrives in a turn and can start a colour
        // computation, whose own result needs the pool and a turn again.
        for (int i = 0; i < 4; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            turn();
        }
    }

    // Applies a track whose lyrics the web service is asked for, and waits for the answer.
    void lookUp(const PlaybackState &state)
    {
        // The count taken beforehand ties the wait to this track's request; without it, a model
        // that has not begun to load would end the wait at once. For a track that needs no web
        // lookup this runs into the time limit.
        const qsizetype before = lookedUp.size();
        apply(state);
        ASSERT_TRUE(pumpEventsUntil(
            [&] { return lookedUp.size() > before && !manager->isFetchingLyrics(); }, waitMs, DeferredDeletes::run))
            << state.title.toStdString();
    }

    static inline const std::expected<SelfSignedCertificate, SelfSignedCertificateError> *tls = nullptr;

    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<LyricsSearch> lyrics;
    QMap<QString, QByteArray> answers; // by title; 404 for any other
    std::function<void(QTcpSocket *, const QString &title)> handler;
    QStringList lookedUp; // the titles the lyrics service was asked for

    // No connection of this name was opened, so by default no peer player can be reached. A test
    // with a private bus must assign it before start(), which hands it to the peer players.
    QDBusConnection bus{QStringLiteral("music-manager-test-no-bus")};
    std::unique_ptr<MprisPeerPlayers> peerPlayers; // on `bus`, as start() finds it
    // True means that the now-playing source is unusable, false that it is usable; an error is
    // treated like false.
    MusicManager::ProbeResult probe = false;
    QList<MediaControllerType> available{MediaControllerType::nowPlaying, MediaControllerType::appleMusic,
                                         MediaControllerType::spotify, MediaControllerType::youtubeMusic};
    PlaybackState startState = PlaybackState::initial({});
    bool favorite = false;
    QMap<QString, QImage> icons;

    QList<MediaControllerType> asked;
    QList<MediaControllerType> kinds;
    QList<bool> oldReleasedAtCreation;
    int released = 0;
    // Controllers are placed where the last one was, when it is free, as the heap often does.
    bool sameAddress = false;
    // Declared before `manager`, and so destroyed after it: the memory outlasts the controllers
    // the model holds.
    ControllerArena arena;
    // Shared by the controllers, so that commands to different instances appear in one list in the
    // order they ran.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();

    std::unique_ptr<MusicManager> manager;
};

// ---- source selection ---------------------------------------------------------------------

TEST_F(MusicManagerTest, ChoosesTheSourceFromThePreferenceAndTheProbe)
{
    using T = MediaControllerType;
    const auto probeError = std::unexpected(MediaChecker::MediaCheckerError::processExecutionFailed);
    // `asked` is the exact order of requests for controllers, and an empty `active` stands for a
    // model left without one.
    struct Case {
        const char *name;
        T preference;
        MusicManager::ProbeResult probe;
        QList<T> available;
        QList<T> asked;
        std::optional<T> active;
        bool deprecated;
    };
    const QList<T> all{T::nowPlaying, T::appleMusic, T::spotify, T::youtubeMusic};
    // An unusable now-playing source is not even asked for. One that is asked for and refused is
    // followed by the music application, so {nowPlaying, appleMusic}. When the music application
    // was the preference itself, it is not asked a second time.
    const QList<Case> cases{
        {"unusable now-playing source", T::nowPlaying, true, all, {T::appleMusic}, T::appleMusic, true},
        {"a probe error counts as usable", T::nowPlaying, probeError, all, {T::nowPlaying}, T::nowPlaying, false},
        {"a probe error keeps another source", T::spotify, probeError, all, {T::spotify}, T::spotify, false},
        {"now-playing source that cannot start", T::nowPlaying, false, {T::appleMusic},
         {T::nowPlaying, T::appleMusic}, T::appleMusic, false},
        {"no source at all", T::spotify, false, {}, {T::spotify, T::appleMusic}, std::nullopt, false},
        {"no music application", T::appleMusic, false, {}, {T::appleMusic}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old model goes before the preference changes; still alive, it would switch sources
        // itself and add requests to the lists of the next case.
        manager.reset();
        asked.clear();
        kinds.clear();
        prefs->setValue(PreferenceKeys::mediaController, c.preference);
        probe = c.probe;
        available = c.available;
        start();
        EXPECT_TRUE(manager->probeAnswered());
        EXPECT_EQ(manager->isNowPlayingDeprecated(), c.deprecated);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(manager->activeController() != nullptr, c.active.has_value());
        if (c.active) {
            EXPECT_EQ(kinds.value(0), *c.active);
        }
    }
}

TEST_F(MusicManagerTest, EverySwitchMakesAFreshControllerWhoseCurrentStateComesFirst)
{
    // With a new controller in the old one's place, its address cannot show which of them a late
    // state came from.
    sameAddress = true;
    startState = track(QStringLiteral("Held by the first"));
    start();
    ASSERT_NE(current(), nullptr);
    // Taken from the controller at subscription, though it never signalled it.
    EXPECT_EQ(manager->songTitle(), QStringLiteral("Held by the first"));

    QStringList titles;
    QObject::connect(manager.get(), &MusicManager::songTitleChanged, manager.get(),
                     [&] { titles << manager->songTitle(); });

    // A state of the first controller is still on its way when the source changes.
    current()->publish(track(QStringLiteral("Late from the first")));
    // Set before the switch, because a controller receives its state when it is created. The late
    // state above has had no turn yet and is still queued.
    startState = track(QStringLiteral("Held by the second"));
    manager->setActiveControllerBasedOnPreference();
    turn();
    // The full list is compared: the late title must not appear even for a moment before the
    // second controller's.
    EXPECT_EQ(titles, QStringList{QStringLiteral("Held by the second")});

    // The source chosen again as it was: a new instance of the same kind.
    startState = track(QStringLiteral("Held by the third"));
    notifications.post(PreferenceKeys::mediaControllerChosenAgain);
    turn();
    EXPECT_EQ(kinds, QList<MediaControllerType>(3, MediaControllerType::nowPlaying));
    EXPECT_EQ(oldReleasedAtCreation, (QList<bool>{true, true, true}));
    // Three were made and the third is still in use.
    EXPECT_EQ(released, 2);
    EXPECT_EQ(titles.last(), QStringLiteral("Held by the third"));
    // Each activation refreshes the new controller.
    EXPECT_EQ(*log, (QStringList{QStringLiteral("1 updatePlaybackInfo"), QStringLiteral("2 updatePlaybackInfo"),
                                 QStringLiteral("3 updatePlaybackInfo")}));

    // A source stored by any writer, not only the settings, is switched to.
    prefs->setValue(PreferenceKeys::mediaController, MediaControllerType::spotify);
    turn();
    EXPECT_EQ(kinds.last(), MediaControllerType::spotify);
}

// ---- applying states ----------------------------------------------------------------------

TEST_F(MusicManagerTest, APositionOnlyStatePublishesOnlyThePositionAndItsDate)
{
    REQUIRE_LYRICS_SERVER();
    // With lyrics and the peek switched on, the work that a new track starts could show itself
    // here if this state were taken for one.
    prefs->setValue(PreferenceKeys::enableSneakPeek, true);
    startWithLyrics();
    lookUp(track(QStringLiteral("Song"), redArt));
    settle();
    // Ends the flip the track started before the recorder begins to listen.
    clock.advance(2s);
    turn();

    SignalRecorder recorder(manager.get());
    // Title and artwork bytes are those of the state before; just the position and its date
    // differ.
    PlaybackState later = track(QStringLiteral("Song"), redArt);
    later.currentTime = 42;
    later.lastUpdated = t0.addSecs(42);
    apply(later);
    settle();
    // Runs whatever the state may have scheduled on the manual clock, so that a delayed signal
    // would be recorded as well.
    clock.advance(2s);
    EXPECT_EQ(recorder.fired(),
              (QStringList{QStringLiteral("elapsedTimeChanged"), QStringLiteral("timestampDateChanged")}));
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("Song")});
    EXPECT_EQ(manager->elapsedTime(), 42);
    EXPECT_EQ(manager->timestampDate(), t0.addSecs(42));
}

TEST_F(MusicManagerTest, ANewTrackWithTheOldArtworkFlipsPeeksAndLooksUpAgain)
{
    REQUIRE_LYRICS_SERVER();
    prefs->setValue(PreferenceKeys::enableSneakPeek, true);
    startWithLyrics();
    lookUp(track(QStringLiteral("One"), redArt));
    settle();
    ASSERT_EQ(pixel(manager->albumArt()), QColor(Qt::red));
    clock.advance(2s); // the flip is over
    turn();
    ASSERT_EQ(island.lastPeek(), (SneakPeek{true, SneakContentType::music, 0, QString()}));
    // Forgets the first track's peek, so that the one checked below can come only from the second.
    island.clear();

    QSignalSpy art(manager.get(), &MusicManager::albumArtChanged);
    lookUp(track(QStringLiteral("Two"), redArt));
    // An advance by nothing runs what is due at once on the manual clock. The flip is on after it
    // and over 200 ms later.
    clock.advance(0ms);
    EXPECT_TRUE(manager->isFlipping());
    clock.advance(200ms);
    EXPECT_FALSE(manager->isFlipping());
    turn();
    EXPECT_TRUE(island.lastPeek().show);
    EXPECT_EQ(island.lastPeek().type, SneakContentType::music);
    // Waits for a decode that might have been started, as the count of zero would otherwise prove
    // little.
    settle();
    EXPECT_EQ(art.count(), 0) << "the same bytes are not decoded again";

    // Later states of that track with the same bytes (a seek, a pause) are no new track:
    // no flip and no new lookup.
    clock.advance(2s);
    turn();
    PlaybackState later = track(QStringLiteral("Two"), redArt);
    later.currentTime = 42;
    apply(later);
    clock.advance(0ms);
    EXPECT_FALSE(manager->isFlipping());
    settle();
    EXPECT_EQ(lookedUp, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));

    // Its own artwork arrives later: all of it again, now with the new image.
    lookUp(track(QStringLiteral("Two"), blueArt));
    clock.advance(0ms);
    EXPECT_TRUE(manager->isFlipping());
    settle();
    EXPECT_EQ(pixel(manager->albumArt()), QColor(Qt::blue));
    EXPECT_EQ(lookedUp, (QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Two")}));
}

TEST_F(MusicManagerTest, ATrackWithoutArtworkShowsItsApplicationsIconUntilArtworkDecodes)
{
    const QImage icon = filled(Qt::green, 256);
    icons.insert(player, icon);
    start();

    apply(track(QStringLiteral("Bare")));
    // Checked without settle(): the icon is in place after the turn that takes the state, while
    // its average colour is computed later and needs the wait below.
    EXPECT_EQ(manager->albumArt(), icon);
    EXPECT_TRUE(manager->usingAppIconForArtwork());
    settle();
    EXPECT_EQ(manager->avgColor(), averageColor(pngBytes(icon)).value());

    // Bytes that do not decode change nothing.
    QSignalSpy art(manager.get(), &MusicManager::albumArtChanged);
    QSignalSpy colour(manager.get(), &MusicManager::avgColorChanged);
    QSignalSpy flag(manager.get(), &MusicManager::usingAppIconForArtworkChanged);
    // The icon, its colour and the flag must all survive, so the three spies are added up and
    // expected to stay at zero.
    apply(track(QStringLiteral("Bare"), notAnImage));
    settle();
    EXPECT_EQ(art.count() + colour.count() + flag.count(), 0);

    apply(track(QStringLiteral("Bare"), redArt));
    settle();
    EXPECT_EQ(pixel(manager->albumArt()), QColor(Qt::red));
    EXPECT_FALSE(manager->usingAppIconForArtwork());
    EXPECT_EQ(manager->avgColor(), averageColor(redArt).value());

    // An application that is not installed: the image stays.
    PlaybackState unknown = track(QStringLiteral("Elsewhere"));
    unknown.bundleIdentifier = QStringLiteral("org.example.NotInstalled");
    apply(unknown);
    settle();
    EXPECT_EQ(pixel(manager->albumArt()), QColor(Qt::red));
    EXPECT_FALSE(manager->usingAppIconForArtwork());
}

TEST_F(MusicManagerTest, OnlyTheNewestShownArtworkAndItsColourStay)
{
    const QImage icon = filled(Qt::green, 256);
    icons.insert(player, icon);
    struct Case {
        const char *name;
        bool firstShownBefore; // the slow artwork is on screen (its colour on its way) when the next state comes
        std::optional<QByteArray> next;
        QColor art;
        QByteArray colourOf;
    };
    // The slow red artwork comes first in each case. It gives way only to a state that yields an
    // image: blue bytes or the icon. Bytes that do not decode replace nothing, so red and its
    // colour must still arrive after them.
    const QList<Case> cases{
        {"newer artwork decoded first", false, blueArt, Qt::blue, blueArt},
        {"newer bytes that do not decode", false, notAnImage, Qt::red, slowRedArt},
        {"the icon of a track without artwork", false, std::nullopt, Qt::green, pngBytes(icon)},
        {"newer artwork while the colour is computed", true, blueArt, Qt::blue, blueArt},
        {"bytes that do not decode while the colour is computed", true, notAnImage, Qt::red, slowRedArt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Slow work left from the case before must be over, or it would still occupy the thread
        // pool when this case begins.
        manager.reset();
        settle();
        start();
        apply(track(QStringLiteral("First"), slowRedArt));
        // Waits for the image alone: the decode is then behind it and the next state meets the
        // colour computation instead.
        if (c.firstShownBefore) {
            ASSERT_TRUE(pumpEventsUntil([&] { return pixel(manager->albumArt()) == QColor(Qt::red); }, waitMs, DeferredDeletes::run));
        }
        apply(track(QStringLiteral("Second"), c.next));
        // Events keep flowing while the slow work runs, so that quick work lands first; then
        // whatever is left lands too.
        const QColor colour = averageColor(c.colourOf).value();
        EXPECT_TRUE(pumpEventsUntil(
            [&] { return pixel(manager->albumArt()) == c.art && manager->avgColor() == colour; }, waitMs, DeferredDeletes::run));
        // The expected values can hold for a moment before the slow result lands. They are checked
        // again once the pool is empty, which catches an old image or colour arriving last.
        settle();
        EXPECT_EQ(pixel(manager->albumArt()), c.art);
        EXPECT_EQ(manager->avgColor(), colour);
    }
}

TEST_F(MusicManagerTest, IdleComesWaitIntervalAfterAPauseUnlessPlaybackResumes)
{
    // In seconds: 2.0 puts the change at 2000 ms after the pause, so it is still absent at 1999
    // and there one millisecond later.
    prefs->setValue(PreferenceKeys::waitInterval, 2.0);
    start();
    ASSERT_TRUE(manager->isPlayerIdle());
    QList<bool> idle;
    QObject::connect(manager.get(), &MusicManager::isPlayerIdleChanged, manager.get(),
                     [&] { idle << manager->isPlayerIdle(); });

    apply(track(QStringLiteral("Song")));
    apply(track(QStringLiteral("Song"), std::nullopt, false));
    clock.advance(1999ms);
    EXPECT_FALSE(manager->isPlayerIdle());
    clock.advance(1ms);
    EXPECT_TRUE(manager->isPlayerIdle());

    apply(track(QStringLiteral("Song")));
    apply(track(QStringLiteral("Song"), std::nullopt, false));
    // Resumed halfway through the interval. The ten seconds that follow would let a timer that was
    // not stopped run out.
    clock.advance(1s);
    apply(track(QStringLiteral("Song")));
    clock.advance(10s);
    // The first play ends idleness, the first pause brings it back and the second play ends it
    // again. A fourth entry would come from the cancelled pause.
    EXPECT_EQ(idle, (QList<bool>{false, true, false}));
}

// ---- position and commands ----------------------------------------------------------------

TEST_F(MusicManagerTest, EstimatesThePositionFromTheLastReading)
{
    struct Case {
        const char *name;
        bool playing;
        double elapsed, duration, rate;
        qint64 msSinceReading;
        double expected;
    };
    // Playing adds the time since the reading multiplied by the rate: 10 + 5 x 2 = 20. The sum is
    // held to the track: 195 + 10 gives 200, and 10 - 20 gives 0. A duration of 0 sets no upper
    // end, so 10 + 5 stays 15. Paused, the reading is cut at the end (250 to 200) but not at the
    // start (-3 stays).
    const QList<Case> cases{
        {"advances at the rate", true, 10, 200, 2, 5000, 20},
        {"stops at the end", true, 195, 200, 1, 10000, 200},
        {"never before the start", true, 10, 200, 1, -20000, 0},
        {"no length (a stream): the time runs on", true, 10, 0, 1, 5000, 15},
        {"no length, paused", false, 10, 0, 1, 5000, 10},
        {"paused stays put", false, 10, 200, 1, 5000, 10},
        {"paused past the end", false, 250, 200, 1, 0, 200},
        {"paused has no lower bound", false, -3, 200, 1, 0, -3},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackState s = track(QStringLiteral("Song"), std::nullopt, c.playing);
        s.currentTime = c.elapsed;
        s.duration = c.duration;
        s.playbackRate = c.rate;
        apply(s);
        // The moment is passed in and counted from t0, the reading's date in track(), so the
        // manual clock plays no part.
        EXPECT_DOUBLE_EQ(manager->estimatedPlaybackPosition(t0.addMSecs(c.msSinceReading)), c.expected);
    }
}

TEST_F(MusicManagerTest, SeekByStartsFromWherePlaybackIsNowAndStaysInTheTrack)
{
    struct Case {
        const char *name;
        bool playing;
        double elapsed;
        std::chrono::milliseconds later;
        double offset;
        QString seek;
    };
    // The track lasts 210 seconds: 4 - 10 is held at 0 and 200 + 30 at 210. In the last case 20
    // seconds have passed since the reading, so the seek goes to 100 + 20 + 10 = 130.
    const QList<Case> cases{
        {"back past the start", false, 4, 0ms, -10, QStringLiteral("1 seek 0")},
        {"forward past the end", false, 200, 0ms, 30, QStringLiteral("1 seek 210")},
        {"while playing, from the estimate", true, 100, 20s, 10, QStringLiteral("1 seek 130")},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackState s = track(QStringLiteral("Song"), std::nullopt, c.playing);
        s.currentTime = c.elapsed;
        // The reading is dated by the manual clock rather than t0, so that exactly `later` passes
        // between it and the seek.
        s.lastUpdated = clock.currentDateTime();
        apply(s);
        clock.advance(c.later);
        log->clear();
        manager->seekBy(c.offset);
        turn();
        EXPECT_EQ(*log, QStringList{c.seek});
    }
}

TEST_F(MusicManagerTest, CommandsReachTheControllerOnALaterTurn)
{
    // Must precede start(), since a controller is given the value when it is made.
    favorite = true;
    start();
    apply(track(QStringLiteral("Song"), std::nullopt, true)); // a track to seek in
    log->clear();
    manager->togglePlay();
    manager->nextTrack();
    manager->previousTrack();
    manager->toggleShuffle();
    manager->toggleRepeat();
    manager->seek(12.5);
    // Nothing has run within the calls themselves; the turn below delivers them in the order they
    // were made.
    EXPECT_TRUE(log->isEmpty());
    turn();
    EXPECT_EQ(*log, (QStringList{QStringLiteral("1 togglePlay"), QStringLiteral("1 nextTrack"),
                                 QStringLiteral("1 previousTrack"), QStringLiteral("1 toggleShuffle"),
                                 QStringLiteral("1 toggleRepeat"), QStringLiteral("1 seek 12.5")}));

    // The volume and the favourite go to the controller of the call, the others to the one
    // active when they run; the favourite is read back 150 ms after it was set.
    log->clear();
    ASSERT_TRUE(manager->canFavoriteTrack());
    manager->setVolume(0.3);
    manager->toggleFavoriteTrack();
    manager->togglePlay();
    // Switches while the commands are still queued. Volume and favourite therefore reach
    // controller 1, but togglePlay, also called before the switch, reaches controller 2.
    manager->setActiveControllerBasedOnPreference();
    turn();
    EXPECT_EQ(*log, (QStringList{QStringLiteral("1 setVolume 0.3"), QStringLiteral("1 setFavorite true"),
                                 QStringLiteral("2 togglePlay"), QStringLiteral("2 updatePlaybackInfo")}));
    clock.advance(149ms);
    // Still the four lines from above. The fifth, at 150 ms, goes to controller 1 although it has
    // been replaced, because the favourite was set there.
    EXPECT_EQ(log->size(), 4);
    clock.advance(1ms);
    EXPECT_EQ(log->value(4), QStringLiteral("1 updatePlaybackInfo"));
    // 0.5 is what the second controller started with; the 0.3 sent to the first is not taken over
    // by the model itself.
    EXPECT_EQ(manager->volume(), 0.5) << "the volume changes only through a published state";
}

// ---- lyrics -------------------------------------------------------------------------------

TEST_F(MusicManagerTest, LyricsFoundOnTheWebAndTheLineForAPosition)
{
    REQUIRE_LYRICS_SERVER();
    const QString timed =
        QStringLiteral("[00:10.00] Ten\n[00:20.00] Twenty\n[00:20.00] Twenty again\n[00:30.00] Thirty");
    // A JSON string may not contain a raw line break, so each one in the timed text is written as
    // an escape. The literals further down contain that escape already.
    answers.insert(QStringLiteral("Both"), jsonResponse(200, R"([{"plainLyrics":"Plain words","syncedLyrics":")"
                                                                 + timed.toUtf8().replace("\n", "\\n") + R"("}])"));
    answers.insert(QStringLiteral("Timed only"),
                   jsonResponse(200, R"([{"plainLyrics":null,"syncedLyrics":"[00:10.00] Ten\n[00:20.00] Twenty"}])"));
    answers.insert(QStringLiteral("Plain only"),
                   jsonResponse(200, R"([{"plainLyrics":"Only plain","syncedLyrics":null}])"));
    startWithLyrics();

    lookUp(track(QStringLiteral("Both")));
    EXPECT_EQ(manager->currentLyrics(), QStringLiteral("Plain words"));
    EXPECT_EQ(manager->syncedLyrics().size(), 4);
    // Before the first time stamp the first line is given, and after the last one the last. A line
    // begins exactly at its stamp, and of two lines with the same stamp the later one wins: 20
    // gives "Twenty again".
    const QList<std::pair<double, QString>> lines{
        {5, QStringLiteral("Ten")},           {10, QStringLiteral("Ten")},
        {15, QStringLiteral("Ten")},          {20, QStringLiteral("Twenty again")},
        {25, QStringLiteral("Twenty again")}, {30, QStringLiteral("Thirty")},
        {999, QStringLiteral("Thirty")},
    };
    for (const auto &[position, text] : lines)
        EXPECT_EQ(manager->lyricLine(position), text) << position;

    lookUp(track(QStringLiteral("Timed only")));
    // Without plain words the timed text stands in for them unchanged, stamps included.
    EXPECT_EQ(manager->currentLyrics(), QStringLiteral("[00:10.00] Ten\n[00:20.00] Twenty"));
    EXPECT_EQ(manager->syncedLyrics(),
              (QList<SyncedLyricLine>{{10, QStringLiteral("Ten")}, {20, QStringLiteral("Twenty")}}));

    lookUp(track(QStringLiteral("Plain only")));
    EXPECT_EQ(manager->currentLyrics(), QStringLiteral("Only plain"));
    EXPECT_TRUE(manager->syncedLyrics().isEmpty());
    // With no timed lines the position has no influence and the plain words are the answer.
    EXPECT_EQ(manager->lyricLine(15), QStringLiteral("Only plain"));
    EXPECT_FALSE(manager->isFetchingLyrics());
}

TEST_F(MusicManagerTest, AFailedLookupLeavesNothingOfThePreviousTrack)
{
    REQUIRE_LYRICS_SERVER();
    answers.insert(QStringLiteral("One"),
                   jsonResponse(200, R"([{"plainLyrics":"Words","syncedLyrics":"[00:10.00] Ten"}])"));
    startWithLyrics();
    lookUp(track(QStringLiteral("One")));
    ASSERT_EQ(manager->syncedLyrics().size(), 1);

    // Handed to the model directly, without a turn of the event loop, so the state between the
    // start of the lookup and its answer can be checked.
    manager->updateFromPlaybackState(track(QStringLiteral("Two"))); // answered 404
    EXPECT_TRUE(manager->isFetchingLyrics());
    EXPECT_TRUE(manager->currentLyrics().isEmpty());
    EXPECT_TRUE(manager->syncedLyrics().isEmpty()) << "the lookup's start clears the old timed lines";
    ASSERT_TRUE(pumpEventsUntil([&] { return !manager->isFetchingLyrics(); }, waitMs, DeferredDeletes::run));
    EXPECT_TRUE(manager->syncedLyrics().isEmpty());
    EXPECT_EQ(manager->lyricLine(15), QString());
}

TEST_F(MusicManagerTest, SwitchedOffLyricsOnlyEmptyThePlainText)
{
    REQUIRE_LYRICS_SERVER();
    answers.insert(QStringLiteral("One"),
                   jsonResponse(200, R"([{"plainLyrics":"Words","syncedLyrics":"[00:10.00] Ten"}])"));
    startWithLyrics();
    lookUp(track(QStringLiteral("One")));
    ASSERT_EQ(manager->currentLyrics(), QStringLiteral("Words"));

    prefs->setValue(PreferenceKeys::enableLyrics, false);
    apply(track(QStringLiteral("Two")));
    EXPECT_TRUE(manager->currentLyrics().isEmpty());
    EXPECT_FALSE(manager->isFetchingLyrics());
    // The timed lines still belong to "One": with lyrics off, no lookup starts, and it is a
    // lookup's start that clears them.
    EXPECT_EQ(manager->syncedLyrics(), (QList<SyncedLyricLine>{{10, QStringLiteral("Ten")}}));
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("One")});
}

TEST_F(MusicManagerTest, AnAnswerForAnEarlierTrackIsIgnored)
{
    REQUIRE_LYRICS_SERVER();
    // The first track's answer is held until the second's has been sent.
    QPointer<QTcpSocket> held;
    bool firstAnswered = false;
    handler = [&](QTcpSocket *socket, const QString &title) {
        if (title == QStringLiteral("First")) {
            held = socket;
            return;
        }
        // Serves the placeholder's lookup during startWithLyrics() and the track "Third" at the
        // end.
        if (title != QStringLiteral("Second")) {
            socket->write(jsonResponse(200, R"([{"plainLyrics":")" + title.toUtf8() + R"( words"}])"));
            return;
        }
        socket->write(jsonResponse(200, R"([{"plainLyrics":"Second words"}])"));
        // The first answer follows 100 ms after the second has been written. With the socket as
        // the timer's context, the callback is dropped if the socket goes away before that.
        QTimer::singleShot(100, held.data(), [&, first = held.data()] {
            first->write(jsonResponse(200, R"([{"plainLyrics":"First words"}])"));
            firstAnswered = true;
        });
    };
    startWithLyrics();
    apply(track(QStringLiteral("First")));
    // The first request must have reached the server before the track changes, or there would be
    // no earlier answer to hold back.
    ASSERT_TRUE(pumpEventsUntil([&] { return !held.isNull(); }, waitMs, DeferredDeletes::run));
    apply(track(QStringLiteral("Second")));
    // Sending the late answer is not enough: the client must also have finished with it, or the
    // check would come before it could do harm.
    ASSERT_TRUE(pumpEventsUntil(
        [&] { return firstAnswered && network->runningCount() == 0; }, waitMs, DeferredDeletes::run));
    turn();
    EXPECT_EQ(manager->currentLyrics(), QStringLiteral("Second words"));
    EXPECT_FALSE(manager->isFetchingLyrics());

    // Emptying the lyrics for a track without a title is such an answer too.
    current()->publish(track(QString()));
    current()->publish(track(QStringLiteral("Third")));
    turn();
    EXPECT_TRUE(manager->isFetchingLyrics());
    ASSERT_TRUE(pumpEventsUntil([&] { return !manager->isFetchingLyrics(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(manager->currentLyrics(), QStringLiteral("Third words"));
}

TEST_F(MusicManagerTest, TheMusicApplicationsOwnLyricsComeFirst)
{
    REQUIRE_LYRICS_SERVER();
    DBusDaemon daemon;
    ASSERT_TRUE(daemon.isRunning()) << daemon.errorString().toStdString();
    FakeMprisPlayer music(daemon.connect(QStringLiteral("music")), peers::musicPlayerBusName);
    music.props.insert(QStringLiteral("Metadata"),
                       QVariantMap{{QStringLiteral("xesam:title"), QStringLiteral("Song")},
                                   {QStringLiteral("xesam:asText"), QStringLiteral("\n  Words from the player \n")}});
    ASSERT_TRUE(music.publish());
    // Assigned before startWithLyrics(), where the peer players are built on this connection.
    bus = daemon.connect(QStringLiteral("model"));
    answers.insert(QStringLiteral("Earlier"),
                   jsonResponse(200, R"([{"plainLyrics":"x","syncedLyrics":"[00:10.00] Ten"}])"));
    answers.insert(QStringLiteral("Later"), jsonResponse(200, R"([{"plainLyrics":"Web words"}])"));
    startWithLyrics();
    // Belongs to the default application and so goes to the web. It leaves timed lines behind,
    // whose removal is checked next.
    lookUp(track(QStringLiteral("Earlier")));
    ASSERT_FALSE(manager->syncedLyrics().isEmpty());

    PlaybackState fromMusic = track(QStringLiteral("Song"));
    fromMusic.bundleIdentifier = peers::musicApplicationId;
    // Called directly, so that the timed lines can be looked at before the player's reply has had
    // a chance to arrive.
    manager->updateFromPlaybackState(fromMusic);
    EXPECT_TRUE(manager->syncedLyrics().isEmpty()) << "cleared before the player answers";
    ASSERT_TRUE(pumpEventsUntil([&] { return manager->currentLyrics() == QStringLiteral("Words from the player"); },
                                waitMs, DeferredDeletes::run));
    EXPECT_FALSE(manager->isFetchingLyrics());
    EXPECT_TRUE(manager->syncedLyrics().isEmpty());
    // "Song" is missing from the web's lookups: the player's text was enough.
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("Earlier")});

    // Not running: the web, without the loading state.
    music.withdraw();
    QSignalSpy fetching(manager.get(), &MusicManager::isFetchingLyricsChanged);
    fromMusic.title = QStringLiteral("Later");
    apply(fromMusic);
    // Waits for the words themselves, since the loading flag, which other tests wait on, does not
    // change on this path.
    ASSERT_TRUE(pumpEventsUntil([&] { return manager->currentLyrics() == QStringLiteral("Web words"); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(lookedUp, (QStringList{QStringLiteral("Earlier"), QStringLiteral("Later")}));
    EXPECT_EQ(fetching.count(), 0);
}

// ---- volume readback ----------------------------------------------------------------------

TEST_F(MusicManagerTest, VolumeIsReadBackFromThePlayerWhenItDiffersByMoreThanAPercent)
{
    DBusDaemon daemon;
    ASSERT_TRUE(daemon.isRunning()) << daemon.errorString().toStdString();
    FakeMprisPlayer spotify(daemon.connect(QStringLiteral("spotify")), peers::spotifyPlayerBusName);
    ASSERT_TRUE(spotify.publish());
    bus = daemon.connect(QStringLiteral("model"));
    start();
    PlaybackState s = track(QStringLiteral("Song"));
    // This id decides which player is asked. The first cases would say nothing if the model did
    // not start from the published 0.425.
    s.bundleIdentifier = peers::spotifyApplicationId;
    s.volume = 0.425;
    apply(s);
    ASSERT_EQ(manager->volume(), 0.425);

    // The model's reading is answered before a later call on the same connection is.
    auto readBack = [&] {
        manager->syncVolumeFromActiveApp();
        QDBusMessage get = QDBusMessage::createMethodCall(spotify.busName(), peers::mprisObjectPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << peers::mprisPlayerInterface << QStringLiteral("Volume");
        QDBusPendingCallWatcher after(bus.asyncCall(get));
        QSignalSpy done(&after, &QDBusPendingCallWatcher::finished);
        EXPECT_TRUE(done.wait(waitMs));
        turn();
    };
    // The player answers in whole percent. 0.42 lies 0.005 from the model's 0.425, less than a
    // percent, so the finer value stays. 0.6 lies 0.175 away and is taken over. The order matters,
    // because the second case starts from the value the first one kept.
    const QList<std::pair<double, double>> cases{{0.42, 0.425}, {0.6, 0.6}};
    for (const auto &[reported, expected] : cases) {
        spotify.props.insert(QStringLiteral("Volume"), reported);
        readBack();
        EXPECT_DOUBLE_EQ(manager->volume(), expected) << reported;
    }
}

} // namespace MusicManagerTests

#undef REQUIRE_LYRICS_SERVER
