#pragma once

#include "platform/UrlOpener.h"

#include <QObject>
#include <QString>
#include <QUrl>

namespace pelmora {

class Applications;

// Opens files and web addresses with the desktop's default program through xdg-open, in
// place of Qt's own opener, which leaves the started program's error output in ours. Here it
// goes to a private file that is read when xdg-open ends: a failure is one warning of ours
// with its status and the first line it said, a success nothing. A file xdg-open cannot open
// (it fails on names that are not UTF-8 on some systems) is handed to the default application
// of its type through `applications`, when given, which starts it with the name's bytes.
class DesktopUrlOpener : public QObject, public UrlOpener {
    Q_OBJECT
public:
    explicit DesktopUrlOpener(QString program = QStringLiteral("xdg-open"), QObject *parent = nullptr);

    void open(const QUrl &url) override;
    // What opens a file that xdg-open could not; not owned, and must outlive this.
    void setFallback(Applications *applications) { m_fallback = applications; }

signals:
    // Nothing could open `url`: why, in the words of what failed last.
    void openFailed(const QUrl &url, const QString &why);

private:
    void failed(const QUrl &url, const QString &why);

    QString m_program;
    Applications *m_fallback = nullptr;
};

} // namespace pelmora
