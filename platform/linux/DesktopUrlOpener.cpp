#include "platform/DesktopUrlOpener.h"

#include "platform/Applications.h"
#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace pelmora {
namespace {

const QString kOpenTag = QStringLiteral("Open");

} // namespace

DesktopUrlOpener::DesktopUrlOpener(QString program, QObject *parent) : QObject(parent), m_program(std::move(program)) {}

void DesktopUrlOpener::open(const QUrl &url)
{
    const QString name = QFileInfo(m_program).fileName();
    // A file rather than a pipe: the program xdg-open starts may outlive it and write on, and
    // a pipe closed behind it would end it at its next line.
    auto said = std::make_shared<QTemporaryFile>();
    if (const auto folder = privateTemporaryFolder())
        said->setFileTemplate(*folder + QStringLiteral("/opener-XXXXXX.txt"));
    if (!said->open()) {
        diag::warning(QStringLiteral("Cannot open with %1: no file for what it says (%2)").arg(name, said->errorString()),
                      kOpenTag);
        return;
    }
    auto *process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(said->fileName());
    // The log line in English, the reason the window shows in the language shown; what the
    // program itself said stays in its words.
    const auto report = [this, url, name, said](const QString &ending, const QString &shownEnding) {
        said->seek(0);
        const QByteArray output = said->read(16 * 1024);
        diag::childFailed(name, ending, output, kOpenTag);
        const QString line = diag::firstLineOf(output);
        failed(url, tr("%1 failed (%2)").arg(name, shownEnding) + (line.isEmpty() ? QString() : tr(": %1").arg(line)));
    };
    connect(process, &QProcess::finished, this, [process, report](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit)
            report(QStringLiteral("crashed"), tr("crashed"));
        else if (code != 0)
            report(QStringLiteral("exit status %1").arg(code), tr("exit status %1").arg(code));
    });
    connect(process, &QProcess::errorOccurred, this, [this, url, process, name](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        diag::warning(QStringLiteral("Cannot start %1: %2").arg(name, process->errorString()), kOpenTag);
        failed(url, tr("Cannot start %1: %2").arg(name, process->errorString()));
    });
    // A file goes as its path, in the bytes the file system has: a name need not be UTF-8.
    startProcess(*process, m_program, {url.isLocalFile() ? pathOfFileUrl(url) : QString::fromUtf8(url.toEncoded())});
}

void DesktopUrlOpener::failed(const QUrl &url, const QString &why)
{
    if (!url.isLocalFile() || !m_fallback) {
        emit openFailed(url, why);
        return;
    }
    const QString type = contentTypeOf(url);
    const std::optional<DesktopApplication> application = m_fallback->defaultForType(type);
    if (!application) {
        diag::warning(QStringLiteral("No application opens %1").arg(type), kOpenTag);
        emit openFailed(url, tr("No application opens %1").arg(type));
        return;
    }
    if (const auto launched = m_fallback->launch(application->id, {url}); !launched) {
        diag::warning(QStringLiteral("Cannot start %1: %2").arg(application->id, launched.error()), kOpenTag);
        emit openFailed(url, tr("Cannot start %1: %2").arg(application->id, launched.error()));
    }
}

} // namespace pelmora
