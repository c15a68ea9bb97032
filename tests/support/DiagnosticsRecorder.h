#pragma once

#include "platform/Diagnostics.h"

#include <QStringList>

// Records the diagnostic lines written while it lives: every line, on or off, and apart
// the ones a run with the default rules shows (info and above).
class DiagnosticsRecorder {
public:
    DiagnosticsRecorder()
    {
        m_previous = pelmora::diag::setSink([this](const QString &line, pelmora::diag::Level level) {
            lines.append(line);
            if (level != pelmora::diag::Level::debug)
                shown.append(line);
        });
    }
    ~DiagnosticsRecorder() { pelmora::diag::setSink(std::move(m_previous)); }

    bool contains(const QString &fragment) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(fragment); });
    }

    QStringList lines;
    // The lines that are on by default.
    QStringList shown;

private:
    pelmora::diag::Sink m_previous;
};
