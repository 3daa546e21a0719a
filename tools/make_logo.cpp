// Paints the header logo and writes it as base64 into src/core/logo_data.h, so the
// program carries its logo without a resource file. Not part of the normal build; run it
// again only when the artwork changes, and commit the header it writes.
//
// Build and run from the repository root, either with the CMake project beside this file:
//   cmake -S tools -B build-tools -G Ninja && cmake --build build-tools
//   QT_QPA_PLATFORM=offscreen build-tools/make_logo src/core/logo_data.h [logo.png]
// or in one line:
//   g++ -std=c++20 -fPIC tools/make_logo.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_logo
//
// The picture: 68×68 RGBA, a dark rounded ground at low opacity so the header colour
// shows through, a white vinyl disc (grooves, label ring, spindle hole) and the product
// name in capitals beneath it.
#include <QByteArray>
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace dj {

namespace {

constexpr int SIZE = 68;
constexpr int GROUND_ALPHA = 60;

QImage paint_logo() {
    QImage img(SIZE, SIZE, QImage::Format_ARGB32);
    img.fill(Qt::transparent);

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Ground: a dark rounded square at low opacity.
    const QColor ground(12, 10, 24, GROUND_ALPHA);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(0, 0, SIZE, SIZE), 9, 9);

    // Disc. Grooves and the gap around the label are cut out of the white disc so the
    // ground shows through them; at this size cut rings read better than grey lines.
    const QPointF c(SIZE / 2.0, 26.0);
    const double r = 22.5;
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    for (double gr : {19.0, 15.5, 12.5}) {
        QPainterPath groove;
        groove.addEllipse(c, gr + 0.55, gr + 0.55);
        groove.addEllipse(c, gr - 0.55, gr - 0.55);  // odd-even fill: a thin ring
        disc = disc.subtracted(groove);
    }
    QPainterPath label_gap;
    label_gap.addEllipse(c, 8.6, 8.6);
    label_gap.addEllipse(c, 7.4, 7.4);
    disc = disc.subtracted(label_gap);
    QPainterPath hole;
    hole.addEllipse(c, 1.9, 1.9);
    disc = disc.subtracted(hole);
    p.fillPath(disc, Qt::white);

    // A faint sheen across the grooves, as light catching a record.
    QPainterPath sheen;
    sheen.moveTo(c);
    sheen.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 30, 28);
    sheen.closeSubpath();
    sheen.moveTo(c);
    sheen.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 210, 28);
    sheen.closeSubpath();
    QPainterPath sheen_on_disc = sheen.intersected(disc).subtracted([&] {
        QPainterPath label;
        label.addEllipse(c, 8.6, 8.6);
        return label;
    }());
    p.fillPath(sheen_on_disc, QColor(200, 200, 215, 150));

    // Name beneath the disc.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStretch(QFont::SemiCondensed);
    f.setWeight(QFont::Bold);
    f.setPixelSize(10);
    f.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF text_box(0, 51, SIZE, 14);
    p.drawText(text_box, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("DJ TAVREL"));

    p.end();
    return img;
}

QByteArray png_of(const QImage &img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

QByteArray header_of(const QByteArray &png) {
    const QByteArray b64 = png.toBase64();
    QByteArray out;
    out += "#pragma once\n";
    out += "// The header logo: a 68x68 RGBA PNG as base64, written by tools/make_logo.cpp.\n";
    out += "namespace dj {\n";
    out += "inline constexpr const char *LOGO_B64 =\n";
    constexpr int LINE = 96;
    for (qsizetype i = 0; i < b64.size(); i += LINE) {
        out += "    \"";
        out += b64.mid(i, LINE);
        out += "\"";
        out += i + LINE >= b64.size() ? ";\n" : "\n";
    }
    out += "}  // namespace dj\n";
    return out;
}

bool write_file(const QString &path, const QByteArray &data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

}  // namespace

}  // namespace dj

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QString header = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("src/core/logo_data.h");
    const QImage img = dj::paint_logo();
    const QByteArray png = dj::png_of(img);
    if (png.isEmpty() || !dj::write_file(header, dj::header_of(png))) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", qPrintable(header));
        return 1;
    }
    if (argc > 2 && !dj::write_file(QString::fromLocal8Bit(argv[2]), png)) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("make_logo: %lld bytes of PNG -> %s\n", static_cast<long long>(png.size()), qPrintable(header));
    return 0;
}
