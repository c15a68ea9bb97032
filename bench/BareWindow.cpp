// The baseline for bench-startup-idle: what a Qt Widgets program costs with one plain
// frameless, translucent window of the island's size at the top of the screen, and
// nothing else.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Bare Window"));
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(510, 200);
    const QRect screen = QApplication::primaryScreen()->geometry();
    window.move(screen.center().x() - window.width() / 2, screen.top());
    window.show();
    return QApplication::exec();
}
