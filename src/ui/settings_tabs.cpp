// The settings window's Fade-Out, Shortcuts, Interface and About tabs, and the curve
// preview's surface.
#include "core/config.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/dialogs.h"
#include "ui/hotkeys.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- the curve preview's surface ----

CurveCanvas::CurveCanvas(QWidget *parent) : QWidget(parent) {
    setFixedHeight(CURVE_PREVIEW_H);
    // paintEvent fills the picture's own w by h and nothing more, so Qt must go on painting the
    // widget's background wherever the picture doesn't reach.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Takes the picture by value and moves it in. update() queues a repaint instead of painting at
// once, so several changes in a row cost one paint, and a call from within resizeEvent doesn't
// recurse.
void CurveCanvas::set_picture(CurvePicture pic) {
    pic_ = std::move(pic);
    update();
}

void CurveCanvas::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    // Drawn across the surface's width, which it has only once laid out.
    if (on_resized) on_resized();
}

// The order matters: ground, curve, captions, then the outline, so that nothing covers the border.
void CurveCanvas::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, pic_.w, pic_.h), pic_.ground);
    p.setRenderHint(QPainter::Antialiasing, true);
    // One point makes no segment, and pt[0] below needs at least one.
    if (pic_.points.size() >= 2) {
        // A Catmull-Rom spline through the points, as cubic pieces.
        const auto &pt = pic_.points;
        QPainterPath path(pt[0]);
        for (size_t i = 0; i + 1 < pt.size(); ++i) {
            // The ends have no outer neighbour, so the end point stands in for it. With three
            // points, the piece at i = 0 uses points 0, 0, 1, 2 and the piece at i = 1 uses 0, 1,
            // 2, 2.
            const QPointF p0 = pt[i ? i - 1 : i], p1 = pt[i], p2 = pt[i + 1], p3 = pt[i + 2 < pt.size() ? i + 2 : i + 1];
            // Each control point lies a sixth of the way along the line joining the neighbours on
            // both sides. For (0,0), (6,0), (12,6), (18,6) the piece from (6,0) to (12,6) gets
            // controls (8,1) and (10,5). Two pieces that meet share the same direction there, so
            // the line has no corner.
            path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
        }
        p.setPen(QPen(pic_.line, pic_.line_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    // Smoothing would blur the one-pixel outline drawn last.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const CurveText &t : pic_.texts) {
        p.setFont(t.font);
        p.setPen(t.color);
        // top_left is the corner of the text, not its baseline. The box is a limit: a caption
        // larger than 200 by 40 is cut off.
        p.drawText(QRect(t.top_left, QSize(200, 40)), Qt::AlignLeft | Qt::AlignTop, t.text);
    }
    p.setPen(CC("BORDER"));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws on the pixel at x + width, so the rectangle is made one smaller each
    // way. At 300 wide it covers pixels 0 to 299; without this the right and bottom edges would
    // fall outside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Reads curve_ and rebuilds the picture for the present width, so it has to run after either
// changes. curve_cv is null until build_fade_tab creates it, which is after the radio buttons are
// connected.
void SettingsWindow::_draw_curve() {
    if (!curve_cv) return;
    // Until a layout has given the surface its size it has none of its own.
    const int w = curve_cv->testAttribute(Qt::WA_Resized) ? curve_cv->width() : 0;
    // A call before layout passes 0; the resize that layout brings runs this again with the real
    // width.
    curve_cv->set_picture(curve_picture(curve_, w));
}

// ---- Fade-Out ----

void SettingsWindow::build_fade_tab() {
    QWidget *page = _tab(tabs, "param_fade");
    _section(page, T("fade_curve"));
    // Set before the buttons are made, since radio() is given curve_ as its holder. Save stores
    // curve_ itself, not the checked button, so a stored value without a button survives.
    curve_ = setting_text(work_, "fade_curve", QStringLiteral("expo"));
    const std::pair<const char *, const char *> curves[] = {
        {"expo", "Exponentielle — rapide puis ralentit (recommandé)"},
        {"sine", "Sinusoïdale — très douce, courbe en cosinus"},
        {"log", "Logarithmique — ralentit tôt, très progressive"},
        {"linear", "Linéaire — baisse constante régulière"},
    };
    auto *group = new QButtonGroup(this);
    for (const auto &[value, desc] : curves) {
        const QString v = QString::fromLatin1(value);
        // Each button gets a layout of its own so that itemAt(0) is the row radio() adds. The cast
        // below is unchecked: radio() must go on adding a QHBoxLayout as its first item.
        auto *line = new QVBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        lay(page)->addLayout(line);
        // The caption is the stored value with a capital: "expo" shows as "Expo".
        QRadioButton *b = radio(line, group, v.left(1).toUpper() + v.mid(1), curve_, v, 2,
                                font_of(QStringLiteral("Helvetica"), 10, true), 16);
        // The description goes on the button's own row, after the button.
        auto *h = static_cast<QHBoxLayout *>(line->itemAt(0)->layout());
        auto *d = ui::label(page, QStringLiteral(" — ") + QString::fromUtf8(desc), FSMALL(), C("TEXT3"), C("BG3"));
        d->setContentsMargins(4, 0, 4, 0);
        h->insertWidget(1, d);
        // A change of choice toggles two buttons, one off and one on; testing `on` draws once.
        // Slots run in connection order, so keep this after radio(): curve_ must hold the new
        // value by the time the redraw reads it.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on) _draw_curve();
        });
        rb_curves.emplace_back(v, b);
    }
    _section(page, T("fade_preview"));
    {
        auto *h = row(page, 16, 8, 16, 8);
        curve_cv = new CurveCanvas(page);
        curve_cv->on_resized = [this] { _draw_curve(); };
        h->addWidget(curve_cv, 1);
        _draw_curve();
    }
    _section(page, T("equalizer"));
    // The index ties key, label, slider and value label together, and _collect writes the sliders
    // back in this same order of keys.
    const char *keys[] = {"eq_bass", "eq_mid", "eq_treble"};
    const char *labels[] = {"bass", "mid", "treble"};
    for (int i = 0; i < 3; ++i) {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        h->addWidget(row_label(page, T(labels[i]) + QStringLiteral(" :"), 10));
        auto *s = new QSlider(Qt::Horizontal, page);
        s->setRange(-12, 12);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setStyleSheet(ui::slider_style());
        // Text that isn't a whole number opens as 0, and a number beyond the range as the nearest
        // bound: 20 becomes 12. Save then stores what the slider shows.
        const std::optional<int> stored = parse_whole_number(setting_number_text(work_, keys[i], 0));
        s->setValue(std::clamp(stored.value_or(0), -12, 12));
        h->addWidget(s, 1);
        auto *v = ui::label(page, eq_label_text(s->value()), FS(), C("TEXT"), C("BG3"), ui::Live);
        // A fixed width keeps the slider from changing length as the digits and sign change.
        v->setFixedWidth(chars_wide(FS(), 7));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addSpacing(6);
        h->addWidget(v);
        connect(s, &QSlider::valueChanged, v, [v](int db) { v->setText(eq_label_text(db)); });
        eq_sliders[size_t(i)] = s;
        eq_labels[size_t(i)] = v;
    }
    lay(page)->addStretch(1);
}

// ---- Shortcuts ----

void SettingsWindow::build_hotkeys_tab() {
    QWidget *page = _tab(tabs, "param_hotkeys");
    _section(page, QStringLiteral("TOUCHES CLAVIER"));
    // The unfocused border has the ground's colour, so gaining focus recolours it without changing
    // the field's size.
    hotkey_style_ = QStringLiteral("QLineEdit{background-color:%1;color:%2;border:1px solid %1;"
                                   "selection-background-color:%3;selection-color:#fff;}"
                                   "QLineEdit:focus{border:1px solid %3;}")
                        .arg(C("BG4"), C("ACCENT2"), C("ACCENT"));
    // A refused name keeps its red outline, focused or not, until it is edited.
    hotkey_refused_style_ = QStringLiteral("QLineEdit{background-color:%1;color:%2;border:1px solid %3;"
                                           "selection-background-color:%4;selection-color:#fff;}")
                                .arg(C("BG4"), C("ACCENT2"), C("RED"), C("ACCENT"));
    // Fields are added in HOTKEY_ROWS order, and _collect and hotkey_marked address them by that
    // index. _collect reads nine, so there must be at least nine rows.
    for (size_t i = 0; i < HOTKEY_ROWS.size(); ++i) {
        const HotkeyRow &r = HOTKEY_ROWS[i];
        auto *h = row(page, 10, 2, 10, 2);
        h->addSpacing(8);
        h->addWidget(row_label(page, hotkey_row_label(i), 24));
        auto *e = new KeyCaptureField(setting_text(work_, r.key, QString::fromLatin1(r.fallback)), page);
        e->setFont(FM());
        e->setFrame(false);
        e->setFixedWidth(chars_wide(FM(), 14) + 8);
        e->setStyleSheet(hotkey_style_);
        // _collect sets "refused" on a failed Save. textChanged also fires for text set from code,
        // which textEdited doesn't. Only this field's mark is cleared; another marked field keeps
        // its own until it is edited or Save checks them all again.
        connect(e, &QLineEdit::textChanged, e, [this, e] {
            if (!e->property("refused").toBool()) return;
            e->setProperty("refused", false);
            e->setStyleSheet(hotkey_style_);
        });
        h->addWidget(e);
        h->addStretch(1);
        // The vector keeps a pointer to the key, not a copy, so the key's text must outlive the
        // window.
        e_hotkeys.emplace_back(r.key, e);
    }
    lay(page)->addStretch(1);
}

// ---- Interface ----

void SettingsWindow::build_ui_tab() {
    QWidget *page = _tab(tabs, "param_ui");
    _section(page, T("theme"));
    // As with curve_, this is what Save stores, and it needs its value before the buttons are
    // made.
    theme_ = setting_text(work_, "theme", QStringLiteral("dark_purple"));
    const std::pair<const char *, const char *> themes[] = {
        {"dark_purple", "🟣  Violet sombre"}, {"dark_blue", "🔵  Bleu sombre"}, {"dark_green", "🟢  Vert sombre"},
        {"dark_red", "🔴  Rouge sombre"},     {"dark_gold", "🟡  Or sombre"},   {"neon", "💚  Néon"},
        {"light", "⬜  Clair"},
    };
    auto *group = new QButtonGroup(this);
    for (const auto &[value, text] : themes)
        rb_themes.emplace_back(QString::fromLatin1(value), radio(lay(page), group, QString::fromUtf8(text), theme_,
                                                                 QString::fromLatin1(value), 2, FS(), 20));
    _note(page, T("theme_warn"));
    _section(page, T("default_folder"));
    {
        auto *h = row(page, 10, 3, 10, 3);
        h->addSpacing(8);
        // Read through cfg_path because _collect writes it with set_cfg_path; change the two
        // together.
        e_folder = text_field(page, cfg_path(work_, "last_folder"), 38, FS());
        h->addWidget(e_folder);
        h->addSpacing(4);
        btn_folder = make_btn(page, QStringLiteral("…"), [this] { _choose_folder(); }, C("BG4"), C("TEXT2"), 6, 2,
                              FSMALL());
        h->addWidget(btn_folder);
        h->addStretch(1);
    }
    lay(page)->addStretch(1);
}

// Opens at the folder now in the field and changes just that field; the record gets the path when
// _collect reads it. An empty answer leaves the field as it was.
void SettingsWindow::_choose_folder() {
    const QString picked = dialogs().choose_folder(this, T("default_folder"), e_folder->text());
    if (!picked.isEmpty()) e_folder->setText(picked);
}

// ---- About ----

void SettingsWindow::build_about_tab() {
    QWidget *page = _tab(tabs, "param_about");
    // The label takes the whole row through its stretch of 1, so its centred text is centred on
    // the page.
    auto centred = [&](const QString &text, const QFont &font, const QString &fg, int top, int bottom) {
        auto *h = row(page, 0, top, 0, bottom);
        auto *l = ui::label(page, text, font, fg, C("BG3"));
        l->setAlignment(Qt::AlignCenter);
        h->addWidget(l, 1);
        return l;
    };
    centred(QStringLiteral("DJ TAVREL PLAYER"), font_of(QStringLiteral("Helvetica"), 18, true), C("ACCENT2"), 20, 4);
    centred(QStringLiteral("Version 5.5 ULTIMATE — Dance Competition Edition"), FM(), C("TEXT2"), 0, 0);
    centred(QStringLiteral("Kestavo — pour les DJ des compétitions de danse sportive"), FS(), C("TEXT3"), 2, 2);
    {
        auto *h = row(page, 40, 12, 40, 12);
        h->addWidget(ui::rule(page, C("BORDER"), 1, Qt::Horizontal));
    }
    const AboutFacts facts = about_facts();
    // Counted once, while the tab is built.
    const int backups = backup_count(services_.backup_dir);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Moteur audio"), facts.audio},
        {QStringLiteral("Backups auto"), QString::number(backups) + QStringLiteral(" fichier(s) dans DJTavrel_Backups")},
        {QStringLiteral("Tags"), facts.tags},
        {QStringLiteral("Images"), facts.images},
        {QStringLiteral("Interface"), facts.runtime},
        {QStringLiteral("OS"), facts.os},
    };
    for (const auto &[name, value] : rows) {
        auto *h = row(page, 40, 0, 40, 1);
        h->addWidget(row_label(page, name + QStringLiteral(":"), 16));
        auto *v = ui::label(page, value, FS(), C("TEXT"), C("BG3"));
        v->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(v, 1);
        about_rows.emplace_back(name, v);
        // The label is found by its displayed name, so this text and the one in the table must
        // change together, or lbl_backups stays null.
        if (name == QStringLiteral("Backups auto")) lbl_backups = v;
    }
    {
        auto *h = row(page, 40, 10, 40, 10);
        h->addWidget(ui::rule(page, C("BORDER"), 1, Qt::Horizontal));
    }
    _section(page, T("links"));
    const PlainButton::Colors colors{C("ACCENT2"), C("BG3"), C("TEXT"), C("BG3"), C("TEXT"), C("BG3")};
    auto link = [&](const char *key, const char *url, int top) {
        auto *b = new PlainButton(T(key), page, font_of(QStringLiteral("Helvetica"), 10, true), 8, 3, colors);
        b->setCursor(Qt::PointingHandCursor);
        const QUrl target(QString::fromLatin1(url));
        // The click comes after this function has returned, so the handler copies the target
        // instead of referring to locals. Calling an empty std::function throws, hence the test of
        // open_url.
        connect(b, &QPushButton::clicked, this, [this, target] {
            if (services_.open_url) services_.open_url(target);
        });
        auto *h = row(page, 0, top, 0, 0);
        h->addStretch(1);
        h->addWidget(b);
        h->addStretch(1);
        return b;
    };
    btn_website = link("website", MAKER_WEBSITE, 4);
    btn_youtube = link("youtube", MAKER_YOUTUBE, 2);
    lay(page)->addStretch(1);
}

}  // namespace dj
