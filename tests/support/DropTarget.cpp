// The drop target of the drag-out tests: a small window of another program that takes a
// drop the way a file manager does (the proposed action, copy when it may). It says on
// standard output when it is shown ("ready") and what a drop brought
// ("dropped copy|move|link URL..." with the text/uri-list entries, then "text TEXT").
//
// pelmora-test-drop-target X Y: the window stands at X, Y (100 by 100).
//
// With PELMORA_TEST_DRAG_MOVES set to a file's path, it keeps the number of drag positions
// it took in that file, for a test whose reader of this output is busy in a drag of its own.
// A source sends a position only once the answer to the one before has come, so at two the
// source has the target's answer.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

class TargetWindow : public QWidget {
public:
    TargetWindow() { setAcceptDrops(true); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::darkMagenta);
        if (!std::exchange(m_shown, true))
            out() << "ready" << Qt::endl;
    }
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        event->acceptProposedAction();
        if (const QString path = qEnvironmentVariable("PELMORA_TEST_DRAG_MOVES"); !path.isEmpty()) {
            QSaveFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(QByteArray::number(++m_moves));
                file.commit();
            }
        }
    }
    void dropEvent(QDropEvent *event) override
    {
        const Qt::DropAction action = event->proposedAction();
        QStringList urls;
        for (const QUrl &url : event->mimeData()->urls())
            urls << url.toString(QUrl::FullyEncoded);
        out() << "dropped " << (action == Qt::MoveAction ? "move" : action == Qt::LinkAction ? "link" : "copy") << ' '
              << urls.join(QLatin1Char(' ')) << Qt::endl;
        out() << "text " << event->mimeData()->text().replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
        event->setDropAction(action);
        event->accept();
    }

private:
    bool m_shown = false;
    int m_moves = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: pelmora-test-drop-target X Y" << Qt::endl;
        return 2;
    }
    TargetWindow window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(args.at(1).toInt(), args.at(2).toInt(), 100, 100);
    window.show();
    return app.exec();
}
