#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace pelmora {

// Opens files and web addresses with the desktop's default program through xdg-open, in
// place of Qt's own opener, which leaves the started program's error output in ours. Here it
// goes to a private file that is read when xdg-open ends: a failure is one warning of ours
// with its status and the first line it said, a success nothing.
class DesktopUrlOpener : public QObject {
    Q_OBJECT
public:
    explicit DesktopUrlOpener(QString program = QStringLiteral("xdg-open"), QObject *parent = nullptr);
    ~DesktopUrlOpener() override;

    // QDesktopServices::openUrl comes here for file, http, https and mailto URLs from now on,
    // until this goes.
    void install();

public slots:
    void open(const QUrl &url);

private:
    QString m_program;
    bool m_installed = false;
};

} // namespace pelmora
