#pragma once

#include "platform/Diagnostics.h"

#include <QStringList>

// Records the diagnostic lines written while it lives.
class DiagnosticsRecorder {
public:
    DiagnosticsRecorder()
    {
        m_previous = pelmora::diag::setSink([this](const QString &line) { lines.append(line); });
    }
    ~DiagnosticsRecorder() { pelmora::diag::setSink(std::move(m_previous)); }

    bool contains(const QString &fragment) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(fragment); });
    }

    QStringList lines;

private:
    pelmora::diag::Sink m_previous;
};
