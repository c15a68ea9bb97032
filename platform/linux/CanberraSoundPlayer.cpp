#include "platform/linux/CanberraSoundPlayer.h"

#include <QFile>
#include <QLibrary>
#include <QPointer>
#include <QTimer>

#include <canberra.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pelmora {
namespace {

using SteadyClock = std::chrono::steady_clock;
// A sound still playing this long after the last one started is stuck, not playing: the
// connection is dropped anyway (which cancels it).
constexpr auto kLongestSound = std::chrono::seconds(60);
// How long the player's destructor waits for the sound thread to let go of the server.
constexpr auto kStopWait = std::chrono::seconds(2);

} // namespace

// The part of libcanberra the player uses, resolved when the first sound is played: the
// program does not link the library, so a start that plays nothing never loads it. Outside
// the anonymous namespace, as the player's shared state holds a pointer to it.
struct Canberra {
    decltype(&ca_context_create) contextCreate = nullptr;
    decltype(&ca_context_destroy) contextDestroy = nullptr;
    decltype(&ca_context_set_driver) contextSetDriver = nullptr;
    decltype(&ca_context_change_props_full) contextChangeProps = nullptr;
    decltype(&ca_context_open) contextOpen = nullptr;
    decltype(&ca_context_play_full) contextPlay = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    decltype(&ca_strerror) strerror = nullptr;

    QString error(int code) const { return QString::fromUtf8(strerror(code)); }
};

namespace {

// ALSA's own error printer writes straight to standard error ("ALSA lib pcm.c: ... Unknown
// PCM default") each time libcanberra tries its ALSA driver without a sound server or a
// card. The driver's failure comes back to us as an error code, said in our own words, so
// the printer is replaced by one that says nothing. Done as libcanberra is loaded, when the
// first sound plays; the library stays loaded with the handler set.
void ignoreAlsaError(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsaErrors()
{
    using ErrorHandler = void (*)(const char *file, int line, const char *function, int err, const char *fmt, ...);
    using SetErrorHandler = int (*)(ErrorHandler handler);
    QLibrary alsa(QStringLiteral("asound"), 2);
    if (!alsa.load())
        return;
    if (const auto setHandler = reinterpret_cast<SetErrorHandler>(alsa.resolve("snd_lib_error_set_handler")))
        setHandler(ignoreAlsaError);
}

// Loads libcanberra.so.0 once per process; nullptr with `why` when it cannot be had. The
// library stays loaded: its PulseAudio driver's libraries could not be unloaded anyway.
const Canberra *loadCanberra(QString *why)
{
    static std::once_flag once;
    static Canberra api;
    static bool loaded = false;
    static QString error;
    std::call_once(once, [] {
        silenceAlsaErrors();
        QLibrary library(QStringLiteral("canberra"), 0);
        if (!library.load()) {
            error = library.errorString();
            return;
        }
        const auto resolve = [&library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            if (!function && error.isEmpty())
                error = QStringLiteral("libcanberra has no %1").arg(QLatin1String(name));
        };
        resolve(api.contextCreate, "ca_context_create");
        resolve(api.contextDestroy, "ca_context_destroy");
        resolve(api.contextSetDriver, "ca_context_set_driver");
        resolve(api.contextChangeProps, "ca_context_change_props_full");
        resolve(api.contextOpen, "ca_context_open");
        resolve(api.contextPlay, "ca_context_play_full");
        resolve(api.proplistCreate, "ca_proplist_create");
        resolve(api.proplistDestroy, "ca_proplist_destroy");
        resolve(api.proplistSets, "ca_proplist_sets");
        resolve(api.strerror, "ca_strerror");
        loaded = error.isEmpty();
    });
    if (!loaded && why)
        *why = error;
    return loaded ? &api : nullptr;
}

class PropertyList {
public:
    explicit PropertyList(const Canberra &api) : m_api(api) { m_api.proplistCreate(&m_list); }
    ~PropertyList()
    {
        if (m_list)
            m_api.proplistDestroy(m_list);
    }
    PropertyList(const PropertyList &) = delete;
    PropertyList &operator=(const PropertyList &) = delete;

    void set(const char *key, const QString &value)
    {
        if (m_list && !value.isEmpty())
            m_api.proplistSets(m_list, key, value.toUtf8().constData());
    }
    ca_proplist *get() const { return m_list; }

private:
    const Canberra &m_api;
    ca_proplist *m_list = nullptr;
};

} // namespace

// What the player, its sound thread and libcanberra's callbacks (on the sound server's
// thread) share. The player posts requests; the thread answers through post().
struct CanberraSoundPlayer::Shared {
    struct Request {
        quint32 id;
        Sound sound;
    };

    explicit Shared(Options o) : options(std::move(o)) {}

    // Runs `answer` on the player's thread, unless the player has gone.
    template<class F>
    void post(F answer)
    {
        std::lock_guard lock(receiverMutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, [r = receiver, answer] { answer(r); }, Qt::QueuedConnection);
    }

    void run();
    void playOne(const Request &request);
    ca_context *open(const Canberra &api, int driver, QString *why) const;
    void soundEnded(quint32 id, int code);

    const Options options;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> requests;
    bool threadStarted = false;
    bool stopping = false;
    bool threadDone = false;
    int playing = 0;
    SteadyClock::time_point lastActivity;

    // Touched by the sound thread alone.
    const Canberra *api = nullptr;
    ca_context *context = nullptr;
    int contextDriver = 0; // its index in options.drivers

    std::mutex receiverMutex;
    CanberraSoundPlayer *receiver = nullptr;
};

namespace {

void soundEndedCallback(ca_context *, uint32_t id, int code, void *userdata)
{
    static_cast<CanberraSoundPlayer::Shared *>(userdata)->soundEnded(id, code);
}

} // namespace

void CanberraSoundPlayer::Shared::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (stopping)
            break;
        if (!requests.empty()) {
            const Request request = std::move(requests.front());
            requests.pop_front();
            lock.unlock();
            playOne(request);
            lock.lock();
            lastActivity = SteadyClock::now();
            continue;
        }
        if (context) {
            // Kept open a while for the next sound (the volume keys come in runs), then let go.
            const auto closeAt = lastActivity + (playing > 0 ? kLongestSound : options.keepOpen);
            if (SteadyClock::now() < closeAt) {
                wake.wait_until(lock, closeAt);
                continue;
            }
            ca_context *closing = std::exchange(context, nullptr);
            lock.unlock();
            api->contextDestroy(closing); // cancels what is left; its callbacks take the lock
            lock.lock();
            playing = 0;
            continue;
        }
        wake.wait(lock);
    }
    ca_context *closing = std::exchange(context, nullptr);
    lock.unlock();
    if (closing)
        api->contextDestroy(closing);
    lock.lock();
    threadDone = true;
    wake.notify_all();
}

ca_context *CanberraSoundPlayer::Shared::open(const Canberra &canberra, int driver, QString *why) const
{
    ca_context *c = nullptr;
    int code = canberra.contextCreate(&c);
    if (code == CA_SUCCESS) {
        PropertyList props(canberra);
        props.set(CA_PROP_APPLICATION_NAME, options.applicationName);
        props.set(CA_PROP_APPLICATION_ID, options.applicationId);
        props.set(CA_PROP_APPLICATION_ICON_NAME, options.iconName);
        canberra.contextChangeProps(c, props.get());
        code = canberra.contextSetDriver(c, options.drivers.at(driver).toUtf8().constData());
        if (code == CA_SUCCESS)
            code = canberra.contextOpen(c);
        if (code == CA_SUCCESS)
            return c;
        canberra.contextDestroy(c);
    }
    *why = canberra.error(code);
    return nullptr;
}

void CanberraSoundPlayer::Shared::playOne(const Request &request)
{
    const quint32 id = request.id;
    const auto fail = [this, id](const QString &why) {
        post([id, why](CanberraSoundPlayer *player) { player->answered(id, false, why); });
    };
    if (!request.sound.file.isEmpty() && !QFile::exists(request.sound.file))
        return fail(QStringLiteral("there is no file %1").arg(request.sound.file));
    QString why;
    if (!api && !(api = loadCanberra(&why)))
        return fail(QStringLiteral("libcanberra cannot be loaded: %1").arg(why));

    PropertyList props(*api);
    props.set(CA_PROP_MEDIA_FILENAME, request.sound.file);
    props.set(CA_PROP_EVENT_ID, request.sound.eventId);
    props.set(CA_PROP_EVENT_DESCRIPTION, request.sound.description);
    props.set(CA_PROP_MEDIA_ROLE, QStringLiteral("event"));

    // The driver that played the last sound first; a driver that cannot open, or opens but
    // cannot play (ALSA finds out only then), passes the sound on to the next one.
    QStringList failures;
    for (int driver = context ? contextDriver : 0; driver < options.drivers.size(); ++driver) {
        if (!context) {
            if (!(context = open(*api, driver, &why))) {
                failures.append(QStringLiteral("%1: %2").arg(options.drivers.at(driver), why));
                continue;
            }
            contextDriver = driver;
        }
        {
            std::lock_guard lock(mutex);
            ++playing;
        }
        // Returns once the server has taken the sound (or refused it); it plays on the
        // server's thread, which calls back when it ends. A refused sound is never called back.
        const int code = api->contextPlay(context, id, props.get(), &soundEndedCallback, this);
        if (code == CA_SUCCESS) {
            post([id](CanberraSoundPlayer *player) { player->answered(id, true, {}); });
            return;
        }
        bool othersPlaying = false;
        {
            std::lock_guard lock(mutex);
            othersPlaying = --playing > 0;
        }
        failures.append(QStringLiteral("%1: %2").arg(options.drivers.at(driver), api->error(code)));
        // The connection still serves other sounds: no other driver for this one now.
        if (othersPlaying)
            break;
        api->contextDestroy(std::exchange(context, nullptr));
    }
    fail(QStringLiteral("no sound server played it (%1)").arg(failures.join(QStringLiteral("; "))));
}

void CanberraSoundPlayer::Shared::soundEnded(quint32 id, int code)
{
    {
        std::lock_guard lock(mutex);
        playing = std::max(0, playing - 1);
        lastActivity = SteadyClock::now();
        wake.notify_all();
    }
    // Cancelled sounds are the player's own doing (it is going, or dropped a stuck one).
    if (code == CA_ERROR_CANCELED || code == CA_ERROR_DESTROYED)
        return;
    const QString why = code == CA_SUCCESS ? QString() : api->error(code);
    post([id, why](CanberraSoundPlayer *player) { player->ended(id, why); });
}

CanberraSoundPlayer::CanberraSoundPlayer(Options options, QObject *parent)
    : SoundPlayer(parent), m_shared(std::make_shared<Shared>(std::move(options)))
{
    m_shared->receiver = this;
}

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    {
        std::lock_guard lock(m_shared->receiverMutex);
        m_shared->receiver = nullptr;
    }
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->threadStarted)
        return;
    m_shared->stopping = true;
    m_shared->wake.notify_all();
    // A thread stuck on a server that never answers holds its own share of the state and
    // ends with the process.
    m_shared->wake.wait_for(lock, kStopWait, [this] { return m_shared->threadDone; });
}

quint32 CanberraSoundPlayer::play(const Sound &sound)
{
    const quint32 id = ++m_lastId;
    auto *timeout = new QTimer(this);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, id] {
        answered(id, false,
                 QStringLiteral("the sound server gave no answer within %1 ms").arg(m_shared->options.answerTimeout.count()));
    });
    timeout->start(m_shared->options.answerTimeout);
    m_waiting.insert(id, timeout);

    std::lock_guard lock(m_shared->mutex);
    m_shared->requests.push_back({id, sound});
    if (!std::exchange(m_shared->threadStarted, true))
        std::thread([shared = m_shared] { shared->run(); }).detach();
    m_shared->wake.notify_all();
    return id;
}

void CanberraSoundPlayer::answered(quint32 id, bool started, const QString &why)
{
    QTimer *timeout = m_waiting.take(id);
    if (!timeout)
        return; // answered late, after its time-out
    timeout->deleteLater();
    if (!started) {
        m_endedEarly.remove(id);
        emit failed(id, why);
        return;
    }
    m_playing.insert(id);
    emit this->started(id);
    if (m_endedEarly.contains(id))
        ended(id, m_endedEarly.take(id));
}

void CanberraSoundPlayer::ended(quint32 id, const QString &why)
{
    if (m_waiting.contains(id)) {
        m_endedEarly.insert(id, why);
        return;
    }
    if (!m_playing.remove(id))
        return;
    if (why.isEmpty())
        emit finished(id);
    else
        emit failed(id, why);
}

} // namespace pelmora
