#pragma once

#include "island/VisualizerAnimation.h"
#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {
class HttpClient;
}

enum class VisualizerLoadError {
    unsupportedScheme, // not a resource, a local file or https
    unreadable,        // no such file, not a regular file, or the server said no
    tooLarge,          // over the size cap
    timedOut,          // not all there within the time limit
    malformed,         // not an animation the player reads
};

// Loads visualizer animations and keeps the loaded ones for the process. Sources: the
// program's own resources (qrc:), local files (file:) and https; at most 2 MiB and 10 s
// each. Loads of a URL already under way are joined; a loaded URL is answered from the
// cache. Failures are not cached: the caller decides when to try again.
class VisualizerAnimationLoader : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 maxBytes = 2 * 1024 * 1024;
        std::chrono::milliseconds timeout{10000};
        // Certificates (PEM) trusted beside the system's (tests trust their own server's).
        QList<QByteArray> trustedCertificates;
    };
    using Result = std::expected<std::shared_ptr<const VisualizerAnimation>, VisualizerLoadError>;
    using Done = std::function<void(const Result &)>;

    explicit VisualizerAnimationLoader(pelmora::Clock &clock, QObject *parent = nullptr);
    VisualizerAnimationLoader(pelmora::Clock &clock, Options options, QObject *parent = nullptr);
    ~VisualizerAnimationLoader() override;

    // Calls `done` on the GUI thread, on a later turn of the event loop, unless `context`
    // (when given) is gone by then.
    void load(const QUrl &url, const QObject *context, Done done);

    bool isLoading(const QUrl &url) const { return m_pending.contains(url); }

    // The animation that ships with the program.
    static QUrl defaultAnimationUrl();
    static bool isSupported(const QUrl &url);

private:
    struct Waiter {
        QPointer<const QObject> context;
        bool hasContext = false;
        Done done;
    };
    struct Pending {
        QList<Waiter> waiters;
        quint64 call = 0; // the download under way
        std::unique_ptr<pelmora::Timer> deadline;
        bool timedOut = false;
    };

    void start(const QUrl &url);
    void startLocal(const QUrl &url, const QString &path);
    void startHttps(const QUrl &url);
    void parse(const QUrl &url, QByteArray bytes);
    void finish(const QUrl &url, const Result &result);

    pelmora::Clock &m_clock;
    Options m_options;
    std::unique_ptr<pelmora::HttpClient> m_network;
    QHash<QUrl, std::shared_ptr<Pending>> m_pending;
    QHash<QUrl, std::shared_ptr<const VisualizerAnimation>> m_cache;
};
