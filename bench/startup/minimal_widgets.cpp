// The yardstick for start-up time: the classic smallest Qt Widgets program, a window
// with one line of text. (A window with no text at all skips loading the font database,
// which every program that shows a word pays.) Like moxtrel's start-up it lets the
// pending window events run after show(), so its window is drawn once before it ends:
// without that it quits before its first paint and the two are not measured to the
// same point.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel hello(QStringLiteral("Hello world!"));
    hello.resize(648, 465);
    hello.show();
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
