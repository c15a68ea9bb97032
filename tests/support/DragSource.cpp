// The drag source of the drop tests: a small window of another program that, pressed,
// drags a file URL and a text the way a file manager does (copy, move or link allowed,
// move proposed). It says on standard output when it is shown ("ready"), when its drag
// begins ("dragging"), each answer of a target that changes what the drop would do
// ("accepted copy|move|link|none") and how the drag ended ("finished copy|move|link|none").
//
// pelmora-test-drag-source X Y FILE TEXT: the window stands at X, Y (100 by 100).

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

const char *actionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "none";
    }
}

class SourceWindow : public QWidget {
public:
    SourceWindow(QString file, QString text) : m_file(std::move(file)), m_text(std::move(text)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::darkCyan);
        // Painted means mapped and exposed: the tests may press on it now.
        if (!std::exchange(m_shown, true))
            out() << "ready" << Qt::endl;
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(m_file)});
        data->setText(m_text);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, drag,
                         [](Qt::DropAction action) { out() << "accepted " << actionName(action) << Qt::endl; });
        out() << "dragging" << Qt::endl;
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
        out() << "finished " << actionName(action) << Qt::endl;
    }

private:
    QString m_file;
    QString m_text;
    bool m_shown = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        QTextStream(stderr) << "usage: pelmora-test-drag-source X Y FILE TEXT" << Qt::endl;
        return 2;
    }
    SourceWindow window(args.at(3), args.at(4));
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(args.at(1).toInt(), args.at(2).toInt(), 100, 100);
    window.show();
    return app.exec();
}
