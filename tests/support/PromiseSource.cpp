// The file-promise source of the drop tests: a small window of another program that,
// pressed, drags only a promise to write a file (X11's direct save), the way an archive
// manager drags a file out of an archive. On the drop it answers the way MODE says:
// S writes CONTENT to the file the receiver names (which must carry this host's name) and
// answers "S"; L answers "S" at once and writes CONTENT there only afterwards, a piece at a
// time, as an archive manager extracts once the drag is over; F answers "F" and offers CONTENT as
// application/octet-stream; E answers "E".
// It says on standard output when it is shown ("ready"), when its drag begins ("dragging",
// the promise's name set), where it was asked to write ("asked URI") and how the drag ended
// ("finished copy|none").
//
// pelmora-test-promise-source X Y NAME MODE CONTENT: the window stands at X, Y (100 by 100).

#include <QApplication>
#include <QDrag>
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

class PromiseData : public QMimeData {
public:
    PromiseData(QString mode, QByteArray content) : m_mode(std::move(mode)), m_content(std::move(content)) {}

    QStringList formats() const override
    {
        if (m_mode == u"F")
            return {QStringLiteral("XdndDirectSave0"), QStringLiteral("application/octet-stream")};
        return {QStringLiteral("XdndDirectSave0")};
    }
    bool hasFormat(const QString &format) const override { return formats().contains(format); }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        if (format == u"application/octet-stream" && m_mode == u"F")
            return m_content;
        if (format != u"XdndDirectSave0")
            return {};
        const QByteArray uri = promiseProperty();
        out() << "asked " << QString::fromUtf8(uri) << Qt::endl;
        if (m_mode != u"S" && m_mode != u"L")
            return m_mode.toLatin1();
        const QUrl url = QUrl::fromEncoded(uri);
        if (url.scheme() != u"file" || url.host() != hostName())
            return QByteArray("E");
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
};

class SourceWindow : public QWidget {
public:
    SourceWindow(QString name, QString mode, QByteArray content)
        : m_name(std::move(name)), m_mode(std::move(mode)), m_content(std::move(content))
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
        drag->setMimeData(new PromiseData(m_mode, m_content));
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
    bool m_shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        QTextStream(stderr) << "usage: pelmora-test-promise-source X Y NAME S|L|F|E CONTENT" << Qt::endl;
        return 2;
    }
    SourceWindow window(args.at(3), args.at(4), args.at(5).toUtf8());
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(args.at(1).toInt(), args.at(2).toInt(), 100, 100);
    window.show();
    return app.exec();
}
