// Timed lyrics as a lyrics service sends them: any text gives lines sorted by time, each with
// words, at a time no tag could exceed.

#include "media/SyncedLyrics.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<SyncedLyricLine> lines = parseSyncedLyrics(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const SyncedLyricLine &line = lines[i];
        // The largest tag is "[99:99.99]".
        if (!std::isfinite(line.time) || line.time < 0 || line.time > 99 * 60 + 99.99 || line.text.isEmpty())
            std::abort();
        if (i > 0 && lines[i - 1].time > line.time)
            std::abort(); // not sorted
    }
    return 0;
}
