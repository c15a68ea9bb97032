#include "platform/Network.h"

#include "platform/Diagnostics.h"
#include "platform/linux/ProgramModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>

#include <algorithm>
#include <iterator>

#include <arpa/inet.h>

namespace pelmora {
namespace {

const QString kNetworkModuleFile = QStringLiteral(PELMORA_NETWORK_MODULE);
const QString kNetworkTag = QStringLiteral("Network");

struct NetworkModule {
    PelmoraNetworkHttpClient httpClient = nullptr;
    PelmoraNetworkWebSocket webSocket = nullptr;
    QString why;
};

// Loaded once, on the GUI thread, by the first request or socket; a module that cannot be
// loaded is said once.
const NetworkModule &networkModule()
{
    // A static is initialised once, so a failed load is remembered to the end of the run, and
    // later calls get the same `why`.
    static const NetworkModule module = [] {
        NetworkModule loaded;
        const QString folder = QCoreApplication::applicationDirPath();
        loaded.httpClient = reinterpret_cast<PelmoraNetworkHttpClient>(
            resolveProgramModule(folder, kNetworkModuleFile, PELMORA_NETWORK_HTTP_CLIENT, &loaded.why));
        if (loaded.httpClient)
            loaded.webSocket = reinterpret_cast<PelmoraNetworkWebSocket>(
                resolveProgramModule(folder, kNetworkModuleFile, PELMORA_NETWORK_WEB_SOCKET, &loaded.why));
        if (!loaded.httpClient || !loaded.webSocket)
            diag::warning(QStringLiteral("No network: the network module cannot be loaded (%1)").arg(loaded.why),
                          kNetworkTag);
        return loaded;
    }();
    return module;
}

// Stands in for the module's client until the first request needs it.
class LazyHttpClient final : public HttpClient {
public:
    explicit LazyHttpClient(HttpClientOptions options) : m_options(std::move(options)) {}

    CallId send(const HttpRequest &request, Done done) override
    {
        // Sending is the only call that creates the module's client; the others use it if it is
        // there.
        if (HttpClient *client = loaded())
            return client->send(request, std::move(done));
        // No module: the request fails as a transfer would, on a later turn.
        const CallId id = ++m_lastFailed;
        m_failing.append(id);
        // Queued, so that the caller has the id before `done` runs with the failure.
        QMetaObject::invokeMethod(
            &m_guard,
            [this, id, done = std::move(done)] {
                // The id goes before `done` is called, so a callback that asks finds the call no
                // longer running.
                m_failing.removeOne(id);
                HttpAnswer answer;
                answer.failure = HttpAnswer::Failure::transfer;
                answer.errorString = networkModule().why;
                if (done)
                    done(answer);
            },
            Qt::QueuedConnection);
        return id;
    }

    void abort(CallId call) override
    {
        if (m_client)
            m_client->abort(call);
    }

    bool isRunning(CallId call) const override
    {
        // Asking does not load the module. Without a client, the only calls under way are the
        // failures still waiting for their turn.
        return m_client ? m_client->isRunning(call) : m_failing.contains(call);
    }

    int runningCount() const override { return (m_client ? m_client->runningCount() : 0) + int(m_failing.size()); }

    void clearCache() override
    {
        if (m_client) {
            m_client->clearCache();
            return;
        }
        // Nothing has been read yet: the folder goes without loading the network stack for it.
        if (!m_options.cacheDirectory.isEmpty())
            QDir(m_options.cacheDirectory).removeRecursively();
    }

    bool isInMemoryCache(const QUrl &url) const override { return m_client && m_client->isInMemoryCache(url); }
    qint64 memoryCacheBytes() const override { return m_client ? m_client->memoryCacheBytes() : 0; }

private:
    HttpClient *loaded()
    {
        // The factory is given a pointer to `m_options`, which is declared before `m_client` and
        // therefore outlives it.
        if (!m_client && networkModule().httpClient)
            m_client.reset(networkModule().httpClient(&m_options));
        return m_client.get();
    }

    HttpClientOptions m_options;
    std::unique_ptr<HttpClient> m_client;
    // Calls failed for want of the module, numbered apart from the module's (which never
    // coexist with them: once the module is there, none fail this way).
    QList<CallId> m_failing;
    // Raised before use, so the first failed call has id 1.
    CallId m_lastFailed = 0;
    // The context of the queued failures: when it is destroyed with the client, those still
    // pending are dropped, so none runs on an object that is gone.
    QObject m_guard;
};

} // namespace

std::unique_ptr<HttpClient> makeHttpClient(HttpClientOptions options)
{
    return std::make_unique<LazyHttpClient>(std::move(options));
}

std::unique_ptr<WebSocket> openWebSocket(const QUrl &url, const HttpHeaders &headers, qint64 maximumMessageBytes,
                                         WebSocket::Callbacks callbacks, QString *why)
{
    const NetworkModule &module = networkModule();
    if (!module.webSocket) {
        if (why)
            *why = module.why;
        return nullptr;
    }
    // The pointers lead to this call's arguments, and `callbacks` is gone when it returns, so the
    // module has to take over what it needs before then. The socket it returns belongs to the
    // caller.
    return std::unique_ptr<WebSocket>(module.webSocket(&url, &headers, maximumMessageBytes, &callbacks));
}

bool isLoopbackHost(const QString &host)
{
    // Works on the text alone, with no name lookup: of names only "localhost" counts, in any case,
    // and the rest must be a literal address.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString address = host;
    // URLs write IPv6 hosts in brackets: "[::1]" has 5 characters, and the 3 from position 1 are
    // "::1".
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    // Characters outside Latin-1 become question marks, which no address contains, so such a host
    // fails both parses.
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
    if (std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(loopback.s6_addr)))
        return true;
    // 127.x.y.z mapped into IPv6 (::ffff:127.x.y.z).
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(std::begin(mapped), std::end(mapped), std::begin(v6.s6_addr)) && v6.s6_addr[12] == 127;
}

} // namespace pelmora
