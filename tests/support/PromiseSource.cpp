// The file-promise source of the drop tests: a small window of another program that,
// pressed, drags only a promise to write a file (X11's direct save), the way an archive
// manager drags a file out of an archive. On the drop it answers the way MODE says:
// S writes CONTENT to the file the receiver names (which must carry this host's name) and
// answers "S"; L answers "S" at once and writes CONTENT there only afterwards, a piece at a
// time, as an archive manager extracts once the drag is over; F answers "F" and offers CONTENT as
// application/octet-stream; E answers "E". Like L, after the answer: M writes CONTENT (a count)
// files of its own names, "member-00001.txt" on, as fast as it can; P writes the files that
// CONTENT lists ("NAME=WORDS;NAME=WORDS", the promised name among them or not), one after
// another; W keeps writing files of its own names for CONTENT ("SECONDS,MS") seconds, one every
// MS milliseconds; D writes, at the promised name, folders nested CONTENT deep with a file in
// the deepest. Each says "wrote" once it is done. With SUGGESTED, the drag suggests that name
// (application/x-kde-suggestedfilename).
// It says on standard output when it is shown ("ready"), when its drag begins ("dragging",
// the promise's name set), each answer of a target that changes what the drop would do
// ("accepted copy|none"), where it was asked to write ("asked URI") and how the drag ended
// ("finished copy|none").
//
// pelmora-test-promise-source X Y NAME MODE CONTENT [SUGGESTED]: the window stands at X, Y
// (100 by 100).

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

xcb_connection_t *connection()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, false, strlen(name), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// The window that owns the drag selection: the one the drag's messages name.
xcb_window_t dragWindow()
{
    xcb_connection_t *c = connection();
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("XdndSelection")), nullptr);
    const xcb_window_t window = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return window;
}

void setPromise(const QByteArray &value)
{
    xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, dragWindow(), atom("XdndDirectSave0"),
                        atom("text/plain"), 8, uint32_t(value.size()), value.constData());
    xcb_flush(connection());
}

QByteArray promiseProperty()
{
    xcb_connection_t *c = connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, false, dragWindow(), atom("XdndDirectSave0"), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

QString hostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

// Writes `content` to `path` in three pieces, some time apart, then says so.
void writeLater(const QString &path, const QByteArray &content)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly)) {
        out() << "wrote nothing" << Qt::endl;
        delete file;
        return;
    }
    const qsizetype third = content.size() / 3;
    for (int piece = 0; piece < 3; ++piece) {
        QTimer::singleShot(300 * piece, file, [file, content, piece, third] {
            file->write(piece < 2 ? content.mid(piece * third, third) : content.mid(2 * third));
            file->flush();
            if (piece == 2) {
                file->close();
                out() << "wrote" << Qt::endl;
                file->deleteLater();
            }
        });
    }
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The files of M, P, W and D, into the folder of `path` (the promised file).
void writeMembers(const QString &mode, const QString &path, const QByteArray &content)
{
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    const auto member = [folder](int n) {
        return folder + QStringLiteral("/member-%1.txt").arg(n, 5, 10, QLatin1Char('0'));
    };
    if (mode == u"M") {
        const int count = content.toInt();
        for (int n = 1; n <= count; ++n)
            writeFile(member(n), member(n).toUtf8());
        out() << "wrote" << Qt::endl;
    } else if (mode == u"P") {
        const QList<QByteArray> files = content.split(';');
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QByteArray file = files[i];
            QTimer::singleShot(int(i) * 200, qApp, [folder, file, last = i + 1 == files.size()] {
                const qsizetype equals = file.indexOf('=');
                writeFile(folder + QLatin1Char('/') + QString::fromUtf8(file.left(equals)), file.mid(equals + 1));
                if (last)
                    out() << "wrote" << Qt::endl;
            });
        }
    } else if (mode == u"W") {
        const int seconds = content.split(',').value(0).toInt();
        const int ms = content.split(',').value(1).toInt();
        auto *timer = new QTimer(qApp);
        auto *clock = new QElapsedTimer;
        clock->start();
        auto n = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, [=] {
            if (clock->elapsed() >= qint64(seconds) * 1000) {
                timer->stop();
                out() << "wrote " << *n << Qt::endl;
                return;
            }
            ++*n;
            writeFile(member(*n), member(*n).toUtf8());
        });
        timer->start(ms);
    } else if (mode == u"D") {
        // Made beside the promise and moved in whole: the receiver sees it only complete.
        const QString staging = QDir::tempPath() + QStringLiteral("/deep-%1").arg(QCoreApplication::applicationPid());
        QString deepest = staging;
        for (int level = 1; level < content.toInt(); ++level)
            deepest += QStringLiteral("/d");
        QDir().mkpath(deepest);
        writeFile(deepest + QStringLiteral("/bottom.txt"), "the bottom");
        QDir().rename(staging, path);
        out() << "wrote" << Qt::endl;
    }
}

class PromiseData : public QMimeData {
public:
    PromiseData(QString mode, QByteArray content, QString suggested)
        : m_mode(std::move(mode)), m_content(std::move(content)), m_suggested(std::move(suggested))
    {
    }

    QStringList formats() const override
    {
        QStringList formats{QStringLiteral("XdndDirectSave0")};
        if (m_mode == u"F")
            formats << QStringLiteral("application/octet-stream");
        if (!m_suggested.isEmpty())
            formats << QStringLiteral("application/x-kde-suggestedfilename");
        return formats;
    }
    bool hasFormat(const QString &format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        if (format == u"application/octet-stream" && m_mode == u"F")
            return m_content;
        if (format == u"application/x-kde-suggestedfilename" && !m_suggested.isEmpty())
            return m_suggested.toUtf8();
        if (format != u"XdndDirectSave0")
            return {};
        const QByteArray uri = promiseProperty();
        out() << "asked " << QString::fromUtf8(uri) << Qt::endl;
        if (m_mode == u"F" || m_mode == u"E")
            return m_mode.toLatin1();
        const QUrl url = QUrl::fromEncoded(uri);
        if (url.scheme() != u"file" || url.host() != hostName())
            return QByteArray("E");
        if (m_mode != u"S" && m_mode != u"L") {
            QTimer::singleShot(200, qApp, [mode = m_mode, path = url.path(), content = m_content] {
                writeMembers(mode, path, content);
            });
            return QByteArray("S");
        }
        if (m_mode == u"L") {
            // The answer goes first; the file follows once the receiver has it.
            QTimer::singleShot(200, qApp, [path = url.path(), content = m_content] { writeLater(path, content); });
            return QByteArray("S");
        }
        QFile file(url.path());
        if (!file.open(QIODevice::WriteOnly))
            return QByteArray("E");
        file.write(m_content);
        return QByteArray("S");
    }

private:
    QString m_mode;
    QByteArray m_content;
    QString m_suggested;
};

class SourceWindow : public QWidget {
public:
    SourceWindow(QString name, QString mode, QByteArray content, QString suggested)
        : m_name(std::move(name)), m_mode(std::move(mode)), m_content(std::move(content)),
          m_suggested(std::move(suggested))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::darkMagenta);
        if (!std::exchange(m_shown, true))
            out() << "ready" << Qt::endl;
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(new PromiseData(m_mode, m_content, m_suggested));
        QObject::connect(drag, &QDrag::actionChanged, drag, [](Qt::DropAction action) {
            out() << "accepted " << (action == Qt::CopyAction ? "copy" : "none") << Qt::endl;
        });
        // The drag owns its selection once it runs: the name goes on that window then.
        QTimer::singleShot(0, this, [this] {
            setPromise(m_name.toUtf8());
            out() << "dragging" << Qt::endl;
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
        out() << "finished " << (action == Qt::CopyAction ? "copy" : "none") << Qt::endl;
    }

private:
    QString m_name;
    QString m_mode;
    QByteArray m_content;
    QString m_suggested;
    bool m_shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6 && args.size() != 7) {
        QTextStream(stderr) << "usage: pelmora-test-promise-source X Y NAME S|L|F|E|M|P|W|D CONTENT [SUGGESTED]"
                            << Qt::endl;
        return 2;
    }
    SourceWindow window(args.at(3), args.at(4), args.at(5).toUtf8(), args.value(6));
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(args.at(1).toInt(), args.at(2).toInt(), 100, 100);
    window.show();
    return app.exec();
}
