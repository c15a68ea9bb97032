/*
 * Turns a URL into a shared, parsed animation, with at most one load per URL under way at a time.
 * load() answers from the cache, joins a pending load or starts a new one. Local files are read
 * and parsed on a worker thread; https bodies come through the network client and then go to a
 * worker for parsing. Outcomes of started loads meet in finish(), which removes the pending entry,
 * caches a success and calls the waiters. Workers never touch the maps: future watchers bring
 * their results back to the loader's thread.
 */
#include "island/VisualizerAnimationLoader.h"

#include "platform/Network.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Reads a local file or resource, refusing what is not a regular file (a FIFO would block
// the read forever) and what is over the cap, without reading more than one byte past it.
std::expected<QByteArray, VisualizerLoadError> readLocal(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::unexpected(VisualizerLoadError::unreadable);
    if (info.size() > maxBytes)
        return std::unexpected(VisualizerLoadError::tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(VisualizerLoadError::unreadable);
    // The file may have grown since its size was checked, so the cap is applied again to what was
    // read. The extra byte tells a file of exactly maxBytes, which is accepted, from a longer one.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::unexpected(VisualizerLoadError::tooLarge);
    return bytes;
}

} // namespace

VisualizerAnimationLoader::VisualizerAnimationLoader(pelmora::Clock &clock, QObject *parent)
    : VisualizerAnimationLoader(clock, Options(), parent)
{
}

VisualizerAnimationLoader::VisualizerAnimationLoader(pelmora::Clock &clock, Options options, QObject *parent)
    : QObject(parent), m_clock(clock), m_options(std::move(options))
{
}

// Downloads under way end with the client, without calling back.
VisualizerAnimationLoader::~VisualizerAnimationLoader() = default;

QUrl VisualizerAnimationLoader::defaultAnimationUrl()
{
    return QUrl(QStringLiteral("qrc:/pelmora/visualizer/bars.json"));
}

bool VisualizerAnimationLoader::isSupported(const QUrl &url)
{
    // Plain http is refused: an animation is code for the renderer, and anyone on the path
    // could swap it.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("qrc") || scheme == QLatin1String("https") ||
                             (scheme == QLatin1String("file") && url.isLocalFile()));
}

void VisualizerAnimationLoader::load(const QUrl &url, const QObject *context, Done done)
{
    // A null QPointer cannot tell a context that was never given from one since destroyed, so
    // hasContext records which it was.
    const Waiter waiter{context, context != nullptr, std::move(done)};
    if (const auto cached = m_cache.constFind(url); cached != m_cache.constEnd()) {
        const Result result = *cached;
        // Queued so that `done` never runs inside load(), even on a cache hit. The context is
        // tested when the call runs, as it may be destroyed in between.
        QMetaObject::invokeMethod(
            this,
            [waiter, result] {
                if (!waiter.hasContext || waiter.context)
                    waiter.done(result);
            },
            Qt::QueuedConnection);
        return;
    }
    if (const auto pending = m_pending.constFind(url); pending != m_pending.constEnd()) {
        (*pending)->waiters.append(waiter);
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->waiters.append(waiter);
    // The entry must be in the map before start(): startHttps() looks it up there, and finish()
    // drops a result that has no entry.
    m_pending.insert(url, pending);
    start(url);
}

void VisualizerAnimationLoader::start(const QUrl &url)
{
    if (!isSupported(url)) {
        // Answered on a later turn, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this, url] { finish(url, std::unexpected(VisualizerLoadError::unsupportedScheme)); },
            Qt::QueuedConnection);
        return;
    }
    // isSupported() has left three schemes, so the last branch can only be a file. For a resource,
    // qrc:/pelmora/visualizer/bars.json becomes :/pelmora/visualizer/bars.json, the form QFile
    // opens.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        startHttps(url);
    else if (scheme == QLatin1String("qrc"))
        startLocal(url, QLatin1Char(':') + url.path());
    else
        startLocal(url, url.toLocalFile());
}

void VisualizerAnimationLoader::startLocal(const QUrl &url, const QString &path)
{
    // Copied so that the worker captures no `this`; the loader may be destroyed while the worker
    // still runs.
    const qint64 maxBytes = m_options.maxBytes;
    auto *watcher = new QFutureWatcher<Result>(this);
    // Connected before setFuture() so that a quick finish is not missed. The watcher is a child of
    // the loader, so if the loader goes first the result is simply dropped.
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, url] {
        // Deferred deletion, since this runs inside the watcher's own signal and its result is
        // still read below.
        watcher->deleteLater();
        finish(url, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([path, maxBytes]() -> Result {
        auto bytes = readLocal(path, maxBytes);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (auto animation = VisualizerAnimation::fromJson(*bytes))
            return animation;
        return std::unexpected(VisualizerLoadError::malformed);
    }));
}

void VisualizerAnimationLoader::startHttps(const QUrl &url)
{
    const std::shared_ptr<Pending> pending = m_pending.value(url);
    pelmora::HttpRequest request;
    request.url = url;
    // Redirects may not leave https.
    request.redirects = pelmora::HttpRequest::Redirects::noLessSafe;
    request.maximumRedirects = 5;
    request.maximumBytes = m_options.maxBytes;
    request.trustedCertificates = m_options.trustedCertificates;
    // Made on the first download: the built-in animation and files need no network stack,
    // and the loader is made at start-up.
    if (!m_network)
        m_network = pelmora::makeHttpClient();

    // The map owns the entry; the callbacks hold it weakly. A late answer therefore finds nothing
    // once finish() has dropped the entry, even if a new load of the same URL has put another in
    // its place.
    const std::weak_ptr<Pending> weak = pending;
    // The callback uses the deadline created further down, so it must not run before send()
    // returns.
    pending->call = m_network->send(request, [this, weak, url](const pelmora::HttpAnswer &answer) {
        auto p = weak.lock();
        if (!p)
            return;
        // Zero marks the download as over, which keeps the timeout handler from aborting a
        // finished call.
        p->call = 0;
        // The time limit covers the download only; the parsing that follows is not timed.
        p->deadline->stop();
        using Failure = pelmora::HttpAnswer::Failure;
        // Tested first because an aborted call also reports a failure of its own, which would hide
        // the timeout. Further down, any status outside 200 to 299 counts as unreadable, so a 404
        // page never reaches the parser.
        if (p->timedOut)
            finish(url, std::unexpected(VisualizerLoadError::timedOut));
        else if (answer.failure == Failure::tooLarge)
            finish(url, std::unexpected(VisualizerLoadError::tooLarge));
        else if (answer.failure != Failure::none || answer.status < 200 || answer.status >= 300)
            finish(url, std::unexpected(VisualizerLoadError::unreadable));
        else
            parse(url, answer.body);
    });
    pending->deadline = m_clock.createTimer(this);
    connect(pending->deadline.get(), &pelmora::Timer::timeout, this, [this, weak] {
        if (auto p = weak.lock(); p && p->call != 0) {
            // Set before the abort, so the callback sees the flag however soon it runs. The entry
            // is left for that callback to finish.
            p->timedOut = true;
            m_network->abort(p->call);
        }
    });
    pending->deadline->start(m_options.timeout);
}

void VisualizerAnimationLoader::parse(const QUrl &url, QByteArray bytes)
{
    // The entry stays in m_pending during parsing, so further loads of this URL still join it.
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, url] {
        watcher->deleteLater();
        finish(url, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([bytes = std::move(bytes)]() -> Result {
        if (auto animation = VisualizerAnimation::fromJson(bytes))
            return animation;
        return std::unexpected(VisualizerLoadError::malformed);
    }));
}

void VisualizerAnimationLoader::finish(const QUrl &url, const Result &result)
{
    // Taken out before any waiter runs: a waiter that calls load() again starts afresh after a
    // failure, and finds the cache filled after a success. The local pointer keeps the waiter list
    // alive through the loop.
    const std::shared_ptr<Pending> pending = m_pending.take(url);
    if (!pending)
        return;
    if (result)
        m_cache.insert(url, *result);
    // Each context is tested just before its call, since an earlier waiter may have destroyed it.
    for (const Waiter &waiter : std::as_const(pending->waiters))
        if (!waiter.hasContext || waiter.context)
            waiter.done(result);
}
