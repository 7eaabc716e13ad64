// The yardstick for start-up time: the classic smallest Qt Widgets program, a window
// with one line of text. (A window with no text at all skips loading the font database,
// which every program that shows a word pays.)
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel hello(QStringLiteral("Hello world!"));
    hello.resize(648, 465);
    hello.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
