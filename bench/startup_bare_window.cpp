// The reference for bench_startup: a bare Qt Widgets window, linked with Qt alone, shown at
// the size the player's window opened at (--size WxH), in the same toolkit and platform.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QSize size(1300, 820);
    const QStringList args = QApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--size"));
    if (at >= 0 && at + 1 < args.size()) {
        const QStringList wh = args[at + 1].split(QLatin1Char('x'));
        if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(size);
    window.show();
    return app.exec();
}
