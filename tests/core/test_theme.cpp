/*
 * Checks the colour themes and the display helpers beside them: colour lookup by role, shading,
 * clock text and the logo. The current theme is shared state, set by apply_theme and read by C(),
 * so the outcome of a lookup depends on the last theme applied.
 */
#include "support/test_env.h"

#include "core/theme.h"

#include <QSet>

using namespace dj;

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and each data row, so none of them starts with a theme
    // left over from another.
    void init() { apply_theme("dark_purple"); }

    // The sizes are fixed on purpose: a new theme or role needs the numbers here changed, and a
    // role missing from one theme shows up as a wrong size.
    void themes_table_is_whole() {
        QCOMPARE(THEMES.size(), size_t(7));
        QCOMPARE(THEMES.front().first, QStringLiteral("dark_purple"));
        for (const auto &[name, map] : THEMES) {
            QCOMPARE(map.size(), size_t(14));
            for (const auto &[role, colour] : map) QVERIFY2(QColor(colour).isValid(), qPrintable(name + role));
        }
        // Roles need not have distinct colours, so a role cannot be worked out from its colour.
        apply_theme("light");
        QCOMPARE(C("BG4"), C("BORDER"));
        apply_theme("neon");
        QCOMPARE(C("ACCENT"), C("GREEN"));
    }

    void lookups_and_fallbacks_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("colour");
        QTest::newRow("default bg") << "dark_purple" << "BG" << "#0b0b12";
        QTest::newRow("unknown theme") << "no_such_theme" << "BG" << "#0b0b12";
        QTest::newRow("empty theme") << "" << "ACCENT" << "#7c3aed";
        // An unknown role gives white in dark and light themes alike, so a misspelled role shows
        // up as white and not as an error.
        QTest::newRow("unknown role") << "dark_blue" << "SHADOW" << "#ffffff";
        QTest::newRow("unknown role light") << "light" << "" << "#ffffff";
        QTest::newRow("gold text3") << "dark_gold" << "TEXT3" << "#92400e";
        QTest::newRow("light accent2") << "light" << "ACCENT2" << "#6d28d9";
    }
    void lookups_and_fallbacks() {
        QFETCH(QString, theme);
        QFETCH(QString, role);
        QFETCH(QString, colour);
        apply_theme(theme);
        QCOMPARE(C(role), colour);
    }

    void shading_data() {
        QTest::addColumn<bool>("light");
        QTest::addColumn<QString>("in");
        QTest::addColumn<int>("amount");
        QTest::addColumn<QString>("out");
        // The amount is added to each channel separately: 7c, 3a and ed are 124, 58 and 237, and
        // 15 more makes 139, 73 and 252, or 8b, 49 and fc.
        QTest::newRow("lighten 15") << true << "#7c3aed" << 15 << "#8b49fc";
        QTest::newRow("darken 55") << false << "#7c3aed" << 55 << "#4503b6";
        QTest::newRow("lighten cap") << true << "#f1f5f9" << 25 << "#ffffff";
        QTest::newRow("darken floor") << false << "#0b0b12" << 20 << "#000000";
        // Each channel is capped by itself: red is already at 255 and stays, while 48 + 40 = 88
        // gives 58 in hex for the other two.
        QTest::newRow("lighten 40") << true << "#ff3030" << 40 << "#ff5858";
        QTest::newRow("upper case in") << true << "#7C3AED" << 15 << "#8b49fc";
        // Only "#" with six hex digits is shaded. Other input comes back unchanged, even when it
        // is a colour Qt knows, such as "#fff" or "red".
        QTest::newRow("short form") << true << "#fff" << 25 << "#fff";
        QTest::newRow("name") << false << "red" << 20 << "red";
        QTest::newRow("empty") << true << "" << 25 << "";
        QTest::newRow("bad digits") << true << "#12345g" << 25 << "#12345g";
    }
    void shading() {
        QFETCH(bool, light);
        QFETCH(QString, in);
        QFETCH(int, amount);
        QFETCH(QString, out);
        QCOMPARE(light ? lighten(in, amount) : darken(in, amount), out);
    }

    void clock_text_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("has_value");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0.0 << false << "--:--";
        // Fractions are cut off, not rounded, so the clock does not reach a second before it has
        // passed.
        QTest::newRow("59.9") << 59.9 << true << "00:59";
        QTest::newRow("90") << 90.0 << true << "01:30";
        QTest::newRow("negative") << -3.0 << true << "00:00";
        // Minutes do not roll over into hours and may take three digits: 6000 / 60 gives 100:00.
        QTest::newRow("hour") << 3600.0 << true << "60:00";
        QTest::newRow("100 min") << 6000.0 << true << "100:00";
        // NaN is treated like a missing value, while a negative time counts as zero.
        QTest::newRow("nan") << std::nan("") << true << "--:--";
    }
    void clock_text() {
        QFETCH(double, seconds);
        QFETCH(bool, has_value);
        QFETCH(QString, text);
        QCOMPARE(fmt_time(has_value ? std::optional<double>(seconds) : std::nullopt), text);
    }

    // The logo comes out as a square of exactly the side asked for and keeps its alpha channel. A
    // side of 0 gives a null pixmap, which callers have to expect.
    void logo_decodes_and_scales() {
        const QPixmap p = load_logo(62);
        QVERIFY(!p.isNull());
        QCOMPARE(p.size(), QSize(62, 62));
        QVERIFY(p.hasAlphaChannel());
        QVERIFY(load_logo(0).isNull());
    }
};

DJ_TEST_MAIN(TestTheme)
#include "test_theme.moc"
