#pragma once

#include "tests/support/ScopedEnvironmentVariable.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A desktop tool (xdg-open, xdg-email) faked by a script first on PATH while the object lives:
// it writes every argument it is given, each ended by a NUL (a name may hold a line feed), to
// a file of its own, then runs `thenRun` (shell text: what the tool says, its exit status).
class RecordingTool {
public:
    explicit RecordingTool(const QString &name, const QByteArray &thenRun = {})
        : m_program(m_folder.filePath(name)), m_record(m_folder.filePath(QStringLiteral("arguments"))),
          m_path("PATH", QFile::encodeName(m_folder.path()) + ":/usr/bin:/bin")
    {
        QFile script(m_program);
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + QFile::encodeName(m_record) + "'\n" + thenRun + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    RecordingTool(const RecordingTool &) = delete;
    RecordingTool &operator=(const RecordingTool &) = delete;

    // The script's path, for a caller that is handed its program.
    QString program() const { return m_program; }
    // A folder of the tool's own, for the test's other files.
    QString folder() const { return m_folder.path(); }
    bool ran() const { return QFile::exists(m_record); }
    // What the last run was given, each argument ended by a NUL; empty before a run.
    QByteArray arguments() const
    {
        QFile record(m_record);
        return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    }
    // Forgets the last run, so that the next one can be waited for.
    void forget() const { QFile::remove(m_record); }

private:
    QTemporaryDir m_folder;
    QString m_program;
    QString m_record;
    ScopedEnvironmentVariable m_path;
};
