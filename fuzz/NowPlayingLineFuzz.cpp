// The adapter's line decoder, which reads every line in one pass, against a reading of the
// same line through QJsonDocument: a line the decoder takes must be a JSON object that
// QJsonDocument reads with the same meaning. (The decoder refuses more than QJsonDocument
// does, which is lenient where JSON is strict; the tests hold those cases.)

#include "media/NowPlayingPayload.h"
#include "tests/support/NowPlayingDocumentDecoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &line)
{
    std::fprintf(stderr, "%s: %s\n", what, line.toStdString().c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<NowPlayingUpdate> decoded = decodeNowPlayingLine(line);
    if (!decoded)
        return 0;
    // What the decoder takes, QJsonDocument takes too, and reads the same.
    const std::optional<NowPlayingUpdate> reference = decodedThroughADocument(line);
    if (!reference)
        fail("decoded a line that is no such JSON object", line);
    if (*decoded != *reference)
        fail("decoded differently from QJsonDocument", line);
    return 0;
}
