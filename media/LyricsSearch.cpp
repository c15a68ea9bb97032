#include "media/LyricsSearch.h"

#include "media/HttpStatusError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

using Outcome = LyricsSearchResult::Outcome;

// Below this, letters are Latin, Greek or Cyrillic, whose accents are decoration; past it the
// marks on a letter are part of its spelling.
constexpr char32_t foldableBaseLimit = 0x0510;

LyricsSearchResult readBody(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {Outcome::unusableBody, {}, {}};
    const QJsonArray results = document.array();
    if (results.isEmpty())
        return {Outcome::unusableBody, {}, {}};
    for (const QJsonValue &result : results) {
        if (!result.isObject())
            return {Outcome::unusableBody, {}, {}};
    }

    const QJsonObject first = results.first().toObject();
    LyricsSearchResult found{Outcome::found, {}, {}};
    if (const QJsonValue plain = first.value(QLatin1String("plainLyrics")); plain.isString())
        found.plain = plain.toString().trimmed();
    if (const QJsonValue timed = first.value(QLatin1String("syncedLyrics")); timed.isString())
        found.timed = timed.toString().trimmed();
    return found;
}

LyricsSearchResult readReply(QNetworkReply *reply, bool timedOut)
{
    const QNetworkReply::NetworkError error = reply->error();
    // A status error is an HTTP answer that arrived whole; anything else means there is none.
    if (timedOut || (error != QNetworkReply::NoError && !isHttpStatusError(error)))
        return {Outcome::requestFailed, {}, {}};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return {Outcome::requestFailed, {}, {}};
    if (status.toInt() != 200)
        return {Outcome::notOk, {}, {}};
    return readBody(reply->readAll());
}

} // namespace

LyricsSearch::LyricsSearch(QNetworkAccessManager *network, QString host,
                           std::optional<QSslConfiguration> sslConfiguration, QObject *parent)
    : QObject(parent)
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_host(std::move(host))
    , m_sslConfiguration(std::move(sslConfiguration))
{
}

LyricsSearch::~LyricsSearch()
{
    // Nobody is left to answer: stop what is still running without calling back.
    for (QNetworkReply *reply : std::as_const(m_inFlight)) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

QString LyricsSearch::foldDiacritics(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    char32_t base = 0;
    for (auto it = decomposed.cbegin(); it != decomposed.cend();) {
        const qsizetype start = it - decomposed.cbegin();
        char32_t code = it->unicode();
        if (it->isHighSurrogate() && it + 1 != decomposed.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            it += 2;
        } else {
            ++it;
        }
        if (QChar::category(code) == QChar::Mark_NonSpacing) {
            if (base < foldableBaseLimit)
                continue;
        } else {
            base = code;
        }
        folded.append(QStringView(decomposed).sliced(start, (it - decomposed.cbegin()) - start));
    }
    return folded.normalized(QString::NormalizationForm_C);
}

std::optional<QByteArray> LyricsSearch::encodeQueryValue(const QString &text)
{
    QString value = foldDiacritics(text);
    value.remove(QChar::ReplacementCharacter);
    if (!value.isValidUtf16())
        return std::nullopt;
    // With nothing excluded, toPercentEncoding leaves exactly the unreserved ASCII characters.
    return value.toUtf8().toPercentEncoding();
}

std::optional<QUrl> LyricsSearch::searchUrl(const QString &host, const QString &title, const QString &artist)
{
    const std::optional<QByteArray> track = encodeQueryValue(title);
    const std::optional<QByteArray> artistValue = encodeQueryValue(artist);
    if (!track || !artistValue)
        return std::nullopt;
    // Already encoded: strict parsing keeps every escape as it is, and refuses a bad host.
    const QUrl url = QUrl::fromEncoded("https://" + host.toUtf8() + "/api/search?track_name=" + *track
                                           + "&artist_name=" + *artistValue,
                                       QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void LyricsSearch::search(const QString &title, const QString &artist, const QObject *context, Callback done)
{
    QPointer<const QObject> receiver(context ? context : this);

    const std::optional<QUrl> url = searchUrl(m_host, title, artist);
    if (!url) {
        QMetaObject::invokeMethod(this, [receiver, done = std::move(done)] {
            if (receiver)
                done({Outcome::invalidQuery, {}, {}});
        }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(*url);
    if (m_sslConfiguration)
        request.setSslConfiguration(*m_sslConfiguration);
    QNetworkReply *reply = m_network->get(request);
    m_inFlight.insert(reply);

    pelmora::Timer *deadline = m_clock->createTimer(reply).release(); // goes with the reply
    auto timedOut = std::make_shared<bool>(false);
    connect(deadline, &pelmora::Timer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    deadline->start(m_timeLimit);

    connect(reply, &QNetworkReply::finished, this, [this, reply, receiver, timedOut, done = std::move(done)] {
        m_inFlight.remove(reply);
        reply->deleteLater();
        const LyricsSearchResult result = readReply(reply, *timedOut);
        if (receiver)
            done(result);
    });
}
