/*
 * Turns a title and artist into one HTTPS query, sends it and reduces the answer to a
 * LyricsSearchResult. search() gets its address from searchUrl(), which folds and percent-encodes
 * both values, then sends the request and starts a deadline for it. The answer goes through
 * readAnswer() and, for status 200, readBody(). m_inFlight ties these steps together: an answer
 * counts only while its id is in the map, and taking the entry out also drops the deadline.
 */
#include "media/LyricsSearch.h"

#include "platform/Network.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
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
    // One element that is not an object rejects the whole array, even though only the first is
    // read.
    for (const QJsonValue &result : results) {
        if (!result.isObject())
            return {Outcome::unusableBody, {}, {}};
    }

    // The outcome is found even when neither field is text: plain then stays empty and timed
    // unset. A syncedLyrics of blanks gives a set but empty timed.
    const QJsonObject first = results.first().toObject();
    LyricsSearchResult found{Outcome::found, {}, {}};
    if (const QJsonValue plain = first.value(QLatin1String("plainLyrics")); plain.isString())
        found.plain = plain.toString().trimmed();
    if (const QJsonValue timed = first.value(QLatin1String("syncedLyrics")); timed.isString())
        found.timed = timed.toString().trimmed();
    return found;
}

LyricsSearchResult readAnswer(const pelmora::HttpAnswer &answer)
{
    if (answer.failure != pelmora::HttpAnswer::Failure::none || answer.status == 0)
        return {Outcome::requestFailed, {}, {}};
    if (answer.status != 200)
        return {Outcome::notOk, {}, {}};
    return readBody(answer.body);
}

} // namespace

// m_network is chosen from m_ownNetwork, so the class must keep declaring m_ownNetwork first.
LyricsSearch::LyricsSearch(pelmora::Clock &clock, pelmora::HttpClient *network, QString host,
                           QList<QByteArray> trustedCertificates, QObject *parent)
    : QObject(parent)
    , m_ownNetwork(network ? nullptr : pelmora::makeHttpClient())
    , m_network(network ? network : m_ownNetwork.get())
    , m_host(std::move(host))
    , m_trustedCertificates(std::move(trustedCertificates))
    , m_clock(&clock)
{
}

LyricsSearch::~LyricsSearch()
{
    // Nobody is left to answer: stop what is still running. The answers find this object gone.
    const auto running = m_inFlight.keys();
    // Emptied before the aborts, so a callback run from inside abort() finds no entry and returns
    // without calling done.
    m_inFlight.clear();
    for (const quint64 call : running)
        m_network->abort(call);
}

QString LyricsSearch::foldDiacritics(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    // Zero counts as foldable, so a mark with no letter before it is dropped.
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
        // A mark leaves base alone, so stacked marks are all judged by the same letter. "é"
        // decomposes to e (0x65) and U+0301, and the mark goes; "が" becomes U+304B and U+3099, and
        // the mark stays.
        if (QChar::category(code) == QChar::Mark_NonSpacing) {
            if (base < foldableBaseLimit)
                continue;
        } else {
            base = code;
        }
        folded.append(QStringView(decomposed).sliced(start, (it - decomposed.cbegin()) - start));
    }
    // Puts the marks that were kept back together with their letters.
    return folded.normalized(QString::NormalizationForm_C);
}

std::optional<QByteArray> LyricsSearch::encodeQueryValue(const QString &text)
{
    // "Beyoncé & Co" becomes "Beyonce & Co" here and leaves as "Beyonce%20%26%20Co".
    QString value = foldDiacritics(text);
    value.remove(QChar::ReplacementCharacter);
    // Tested before toUtf8(), which would not report a lone surrogate and so would let an altered
    // query through.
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
        // Queued, so that done never runs inside search(), just as with a real answer.
        QMetaObject::invokeMethod(this, [receiver, done = std::move(done)] {
            if (receiver)
                done({Outcome::invalidQuery, {}, {}});
        }, Qt::QueuedConnection);
        return;
    }

    pelmora::HttpRequest request;
    request.url = *url;
    request.trustedCertificates = m_trustedCertificates;
    auto timedOut = std::make_shared<bool>(false);
    // Shared because the callback is built before send() returns the id. It relies on the answer
    // coming after the insert below.
    auto id = std::make_shared<quint64>(0);
    QPointer<LyricsSearch> self(this);
    *id = m_network->send(request, [self, id, receiver, timedOut, done = std::move(done)](const pelmora::HttpAnswer &answer) {
        if (!self || !self->m_inFlight.remove(*id))
            return;
        const LyricsSearchResult result = *timedOut ? LyricsSearchResult{Outcome::requestFailed, {}, {}} : readAnswer(answer);
        if (receiver)
            done(result);
    });

    std::shared_ptr<pelmora::Timer> deadline = m_clock->createTimer(nullptr);
    // The flag is set before the abort, so the answer that follows reads as requestFailed whatever
    // it carries.
    connect(deadline.get(), &pelmora::Timer::timeout, this, [this, id, timedOut] {
        *timedOut = true;
        m_network->abort(*id);
    });
    deadline->start(m_timeLimit);
    m_inFlight.insert(*id, std::move(deadline));
}
