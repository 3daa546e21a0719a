// The control panel: a fixed-width column of five cards (now playing, cue points,
// duration before fade-out, volume, controls). Building only; the operations behind the
// controls are defined with their topics and connected there.
#include "app/dj_app.h"

#include "core/i18n.h"
#include "core/theme.h"
#include "ui/canvases.h"
#include "ui/card_column.h"
#include "ui/style_sheets.h"
#include "ui/themed_button.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dj {

namespace {

QVBoxLayout *box_of(QFrame *card) { return static_cast<QVBoxLayout *>(card->layout()); }

// A row whose widgets sit centred in the card.
QHBoxLayout *centred_row(QVBoxLayout *box) {
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    box->addLayout(row);
    return row;
}

// A drawing surface in BG4, `h` pixels high, inset `side` pixels in the card.
template <class Canvas>
Canvas *make_canvas(QWidget *card, const char *name, int h) {
    auto *cv = new Canvas(card);
    cv->setObjectName(QString::fromLatin1(name));
    cv->setStyleSheet(QStringLiteral("#%1{background-color:%2;}").arg(QString::fromLatin1(name), C("BG4")));
    cv->setAttribute(Qt::WA_StyledBackground, true);
    cv->setFixedHeight(h);
    cv->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cv->setFocusPolicy(Qt::NoFocus);
    return cv;
}

}  // namespace

double DJApp::fade_dur_value() const {
    if (auto *s = qobject_cast<StepSlider *>(fade_dur_var)) return s->value_f();
    return cfg_double(cfg, "fade_duration", 1.0, 15.0);
}

double DJApp::vol_value() const {
    if (auto *s = qobject_cast<StepSlider *>(vol_var)) return s->value_f();
    return cfg_double(cfg, "volume", 0.0, 1.0);
}

void DJApp::set_vol_value(double v) {
    auto *s = qobject_cast<StepSlider *>(vol_var);
    if (!s) return;
    const QSignalBlocker block(s);
    s->set_value_f(v);
}

QString DJApp::_vol_label_text(double v) {
    if (!std::isfinite(v)) v = 0.0;
    return QStringLiteral("%1 %").arg(std::lround(std::clamp(v, 0.0, 1.0) * 100.0));
}

void DJApp::_build_right(QWidget *body) {
    // 10 px at the sides, 4 above and below, 5 between the cards. On a short window the
    // Controls card at the foot always stays in full view; the cards above it give up room.
    auto *panel = new CardColumn(body, 10, 4, 5, 4);
    panel->setObjectName(QStringLiteral("control_panel"));
    // Asked width 430; the body's height, whatever its content would want.
    panel->setFixedWidth(430);
    panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    right_panel = panel;
    right_layout = static_cast<QVBoxLayout *>(panel->cards()->layout());
    static_cast<QBoxLayout *>(body->layout())->addWidget(panel);

    _build_now_playing();
    _build_cue_strip();
    _build_duration_card();
    // The level meter and the transport stay whole and in view at every window height:
    // a meter half scrolled away would say nothing true about the level.
    right_foot = new QWidget(panel);
    right_foot->setObjectName(QStringLiteral("control_foot"));
    auto *foot_box = new QVBoxLayout(right_foot);
    foot_box->setContentsMargins(0, 0, 0, 0);
    foot_box->setSpacing(0);
    _build_volume_card();
    _build_transport();
}

QFrame *DJApp::_card(QWidget *parent, const QString &title) {
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("QFrame#card{background-color:%1;border:1px solid %2;}").arg(C("BG2"), C("BORDER")));
    auto *box = new QVBoxLayout(card);
    box->setContentsMargins(0, 0, 0, 0);  // the outline already insets the contents
    box->setSpacing(0);
    if (!title.isEmpty()) {
        box->addWidget(ui::label(card, title, font_of("Helvetica", 8, true), C("TEXT3"), C("BG2"), ui::Fixed,
                                 QStringLiteral("4px 0")));
        box->addWidget(ui::rule(card, C("BORDER"), 1, Qt::Horizontal));
    }
    if (right_layout && parent == right_layout->parentWidget()) {
        // The 5-pixel gap below each card; the last one's would only push the column's foot down.
        bool first = true;
        for (int i = 0; i < right_layout->count(); ++i)
            if (right_layout->itemAt(i)->widget()) first = false;
        if (!first) {
            auto *gap = new QSpacerItem(0, 5, QSizePolicy::Minimum, QSizePolicy::Fixed);
            right_layout->addSpacerItem(gap);
            if (auto *col = qobject_cast<CardColumn *>(right_panel)) col->add_card_gap(gap);
        }
        right_layout->addWidget(card);
    } else if (right_foot && parent == right_foot) {
        auto *foot_box = static_cast<QVBoxLayout *>(right_foot->layout());
        if (foot_box->count() > 0) foot_box->addSpacing(5);
        foot_box->addWidget(card);
    }
    return card;
}

void DJApp::_build_now_playing() {
    QFrame *card = _card(right_layout->parentWidget(), T("now_playing"));
    QVBoxLayout *box = box_of(card);
    const QString bg = C("BG2");

    lbl_track = ui::label(card, QStringLiteral("—"), FB(), C("TEXT"), bg, ui::Live, QStringLiteral("4px 0"));
    lbl_track->setWordWrap(true);
    lbl_track->setFixedWidth(380);  // lines wrap at 380 px and stay centred
    // Room for two lines whatever it says, so "[LOADED]" before a name that then plays
    // never moves what is below.
    lbl_track->setMinimumHeight(2 * QFontMetrics(FB()).lineSpacing() + 8);
    box->addSpacing(0);
    box->addWidget(lbl_track, 0, Qt::AlignHCenter);

    lbl_artist_np = ui::label(card, QString(), FS(), C("TEXT2"), bg, ui::Live);
    box->addWidget(lbl_artist_np);

    QHBoxLayout *tags = centred_row(box);
    tags->addStretch(1);
    lbl_cat_np = ui::label(card, QString(), FS(), C("ACCENT2"), bg, ui::Live);
    tags->addWidget(lbl_cat_np);
    tags->addSpacing(12);
    lbl_bpm_np = ui::label(card, QString(), FS(), C("TEXT3"), bg, ui::Live);
    tags->addWidget(lbl_bpm_np);
    tags->addStretch(1);

    box->addSpacing(2);
    lbl_time = ui::label(card, QStringLiteral("00:00  /  --:--"), FMONO(), C("ACCENT2"), bg, ui::Live);
    box->addWidget(lbl_time);
    box->addSpacing(2);

    box->addSpacing(3);
    prog_cv = make_canvas<ProgressCanvas>(card, "prog_cv", 40);
    prog_cv->setCursor(Qt::PointingHandCursor);
    prog_cv->setMouseTracking(true);  // hovering shows the time under the pointer
    prog_cv->setAccessibleName(QStringLiteral("Progress"));
    prog_cv->setAccessibleDescription(
        QStringLiteral("Playback position over the track's waveform, with the fade point, cue and A-B markers; "
                       "click or drag to seek"));
    {
        auto *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(prog_cv);
    }
    box->addSpacing(2);

    lbl_fade_info = ui::label(card, QStringLiteral("⚡"), FS(), C("ORANGE"), bg, ui::Live, QStringLiteral("2px 0"));
    // As high empty as with a countdown in it.
    lbl_fade_info->setMinimumHeight(lbl_fade_info->sizeHint().height());
    lbl_fade_info->clear();
    box->addWidget(lbl_fade_info);

    lbl_notes = ui::label(card, QString(), FSMALL(), C("TEXT3"), bg, ui::Live, QStringLiteral("2px"));
    lbl_notes->setWordWrap(true);
    lbl_notes->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_notes->setMaximumWidth(380);
    {
        auto *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(lbl_notes);
    }

    // The lines kept for a track's artist, category and tempo and notes are the first room
    // a short column takes back, as long as they are empty. Not the fade countdown's: it
    // comes and goes with play, stop and the fade's end, and nothing may move then.
    if (auto *col = qobject_cast<CardColumn *>(right_panel)) {
        col->add_spare_line({lbl_artist_np});
        col->add_spare_line({lbl_cat_np, lbl_bpm_np});
        col->add_spare_line({lbl_notes});
    }
}

void DJApp::_build_cue_strip() {
    QFrame *card = _card(right_layout->parentWidget(), T("cue_points"));
    QVBoxLayout *box = box_of(card);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(2);
    box->addLayout(row);
    _cue_btns.clear();
    for (int n = 1; n <= 4; ++n) {
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        CueSlot slot;
        slot.caption = ui::label(card, T("cue_label") + QStringLiteral(" %1").arg(n), FSMALL(), C("TEXT3"), C("BG2"),
                                 ui::Live);
        col->addWidget(slot.caption);
        auto *pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addStretch(1);
        slot.set = make_btn(card, T("set"), {}, C("BG4"), C("TEXT2"), 5, 2, FSMALL());
        pair->addWidget(slot.set);
        pair->addSpacing(2);
        slot.go = make_btn(card, T("go"), {}, C("ACCENT"), QStringLiteral("#fff"), 5, 2, FSMALL());
        pair->addWidget(slot.go);
        pair->addSpacing(2);
        pair->addStretch(1);
        col->addLayout(pair);
        row->addLayout(col, 1);
        _cue_btns.push_back(slot);
    }
}

void DJApp::_build_duration_card() {
    QFrame *card = _card(right_layout->parentWidget(), T("duration_before_fade"));
    QVBoxLayout *box = box_of(card);
    const QString bg = C("BG2");

    // 1. Presets.
    box->addSpacing(4);
    {
        QHBoxLayout *row = centred_row(box);
        row->setSpacing(2);
        row->addStretch(1);
        static constexpr std::pair<const char *, int> presets[] = {{"1:20", 80},  {"1:30", 90},  {"1:40", 100},
                                                                   {"1:45", 105}, {"2:00", 120}, {"2:30", 150}};
        btn_preset.clear();
        for (const auto &[text, secs] : presets) {
            auto *b = new PlainButton(QString::fromLatin1(text), card, FSMALL(), 6, 4,
                                      {C("TEXT2"), C("BG4"), QStringLiteral("#fff"), C("ACCENT"),
                                       QStringLiteral("#fff"), C("ACCENT")});
            row->addWidget(b);
            btn_preset.push_back({b, secs});
        }
        row->addStretch(1);
    }
    box->addSpacing(2);

    // 2. The two dance styles, in colours of their own that ignore the theme.
    {
        QHBoxLayout *row = centred_row(box);
        row->addStretch(1);
        btn_latin = new PlainButton(QStringLiteral("🔴 Latin (1:30)"), card, FSMALL(), 8, 3,
                                    {QStringLiteral("#f87171"), QStringLiteral("#2d1215"), QStringLiteral("#000"),
                                     QStringLiteral("#f87171"), {}, {}});
        row->addWidget(btn_latin);
        row->addSpacing(8);
        btn_standard = new PlainButton(QStringLiteral("🔵 Standard (1:45)"), card, FSMALL(), 8, 3,
                                       {QStringLiteral("#60a5fa"), QStringLiteral("#0f1e2d"), QStringLiteral("#000"),
                                        QStringLiteral("#60a5fa"), {}, {}});
        row->addWidget(btn_standard);
        row->addStretch(1);
    }
    box->addSpacing(2);

    // 3. Manual mm:ss.
    box->addSpacing(2);
    {
        QHBoxLayout *row = centred_row(box);
        row->addStretch(1);
        row->addSpacing(8);
        row->addWidget(ui::label(card, T("manual_mmss"), FS(), C("TEXT2"), bg));
        row->addSpacing(4);
        auto spin = [&](const QString &name) {
            auto *s = new ThemedSpinBox(card);
            s->setRange(0, 59);
            s->setValue(0);  // not the current fade point
            s->setFont(FM());
            s->setAlignment(Qt::AlignCenter);
            s->setAccessibleName(name);
            // Three characters wide, plus the arrow buttons.
            s->setFixedWidth(QFontMetrics(FM()).horizontalAdvance(QStringLiteral("000")) + 30);
            row->addWidget(s);
            return s;
        };
        e_min = spin(QStringLiteral("mm"));
        row->addWidget(ui::label(card, QStringLiteral(":"), FB(), C("TEXT2"), bg));
        e_sec = spin(QStringLiteral("ss"));
        row->addSpacing(6);
        btn_apply_dur = make_btn(card, QStringLiteral("✓"), {}, C("GREEN"), QStringLiteral("#fff"), 8, 3);
        row->addWidget(btn_apply_dur);
        row->addStretch(1);
    }
    box->addSpacing(4);

    // 4. The fade point.
    lbl_dur = ui::label(card, T("fade_at") + QLatin1Char(' ') + fmt_time(fade_target), font_of("Helvetica", 10, true),
                        C("ACCENT2"), bg, ui::Live, QStringLiteral("2px 0"));
    box->addWidget(lbl_dur);

    // 5.
    box->addWidget(ui::rule(card, C("BORDER"), 1, Qt::Horizontal));

    // 6. Fade length, shown as the slider moves.
    box->addSpacing(3);
    {
        QHBoxLayout *row = centred_row(box);
        row->addStretch(1);
        row->addWidget(ui::label(card, T("fade_dur"), FS(), C("TEXT2"), bg));
        row->addSpacing(16);
        lbl_fd_val = ui::label(card, QString(), FS(), C("TEXT"), bg, ui::Live);
        lbl_fd_val->setFixedWidth(QFontMetrics(FS()).horizontalAdvance(QLatin1Char('0')) * 5 + 4);
        row->addWidget(lbl_fd_val);
        row->addSpacing(8);
        row->addStretch(1);
    }
    box->addSpacing(3);

    // 7. Fade-length slider.
    {
        auto *s = new StepSlider(1.0, 15.0, 0.5, card);
        s->setStyleSheet(ui::slider_style());
        s->setFocusPolicy(Qt::TabFocus);
        s->setCursor(Qt::PointingHandCursor);
        s->setAccessibleName(T("fade_dur"));
        fade_dur_var = s;
        auto show = [this](double v) { lbl_fd_val->setText(QStringLiteral("%1 s").arg(v, 0, 'f', 1)); };
        connect(s, &StepSlider::value_f_changed, this, show);
        s->set_value_f(cfg_double(cfg, "fade_duration", 1.0, 15.0));
        show(s->value_f());
        QHBoxLayout *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(s);
    }
    box->addSpacing(5);
}

void DJApp::_build_volume_card() {
    QFrame *card = _card(right_foot ? right_foot : right_layout->parentWidget(), T("volume"));
    QVBoxLayout *box = box_of(card);
    const QString bg = C("BG2");
    const double vol = cfg_double(cfg, "volume", 0.0, 1.0);

    box->addSpacing(4);
    {
        QHBoxLayout *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addStretch(1);
        lbl_vol = ui::label(card, _vol_label_text(vol), FM(), C("TEXT"), bg, ui::Live);
        row->addWidget(lbl_vol);
    }
    {
        auto *s = new StepSlider(0.0, 1.0, 0.01, card);
        s->setStyleSheet(ui::slider_style());
        s->setFocusPolicy(Qt::TabFocus);
        s->setCursor(Qt::PointingHandCursor);
        s->setAccessibleName(QStringLiteral("Volume"));
        s->set_value_f(vol);
        vol_var = s;
        QHBoxLayout *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(s);
    }
    {
        QHBoxLayout *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addStretch(1);
        lbl_vu_db = ui::label(card, QStringLiteral("–∞"), FSMALL(), C("TEXT3"), bg, ui::Live);
        // Wide enough for any reading, so it does not grow leftwards once a level shows.
        lbl_vu_db->setMinimumWidth(QFontMetrics(FSMALL()).horizontalAdvance(QStringLiteral("-188.8 dB")) + 4);
        lbl_vu_db->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(lbl_vu_db);
    }
    box->addSpacing(2);
    vu_cv = make_canvas<LevelCanvas>(card, "vu_cv", 36);
    vu_cv->setAccessibleName(QStringLiteral("Level meter"));
    vu_cv->setAccessibleDescription(QStringLiteral("Output level in segments from green to red, with the peak held"));
    {
        QHBoxLayout *row = centred_row(box);
        row->setContentsMargins(10, 0, 10, 0);
        row->addWidget(vu_cv);
    }
    box->addSpacing(8);
}

void DJApp::_build_transport() {
    // The foot of the column, outside the area where the other cards may scroll.
    QFrame *card = _card(right_foot ? right_foot : right_panel, T("controls"));
    QVBoxLayout *box = box_of(card);

    {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(0);
        box->addLayout(row);
        const QString white = QStringLiteral("#fff");
        btn_play = make_btn(card, T("play"), {}, C("GREEN"), white, 12, 10, FB());
        btn_play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(btn_play, 1);
        row->addSpacing(6);
        btn_pause = make_btn(card, T("pause"), {}, C("ORANGE"), white, 10, 10, FB());
        // As big as its bigger text, so the row holds still when it turns into resume.
        {
            const QSize pause = btn_pause->sizeHint();
            btn_pause->setText(T("resume"));
            btn_pause->setFixedSize(pause.expandedTo(btn_pause->sizeHint()));
            btn_pause->setText(T("pause"));
        }
        row->addWidget(btn_pause);
        row->addSpacing(6);
        btn_stop = make_btn(card, T("stop"), {}, C("RED"), white, 10, 10, FB());
        row->addWidget(btn_stop);
        row->addSpacing(6);
        btn_load = make_btn(card, T("load"), {}, C("BG4"), C("TEXT2"), 10, 10, FB());
        row->addWidget(btn_load);
    }

    btn_fade_now = make_btn(card, T("fade_now"), {}, C("ACCENT"), QStringLiteral("#fff"), 12, 8, FB());
    {
        QHBoxLayout *row = centred_row(box);
        row->setContentsMargins(8, 0, 8, 0);
        row->addWidget(btn_fade_now);
    }
    box->addSpacing(4);

    {
        QHBoxLayout *row = centred_row(box);
        row->addStretch(1);
        btn_prev = make_btn(card, T("prev"), {}, C("BG4"), C("TEXT2"));
        row->addWidget(btn_prev);
        row->addSpacing(5);
        btn_next = make_btn(card, T("next"), {}, C("BG4"), C("TEXT2"));
        row->addWidget(btn_next);
        row->addStretch(1);
    }
    box->addSpacing(6);
    if (auto *col = qobject_cast<CardColumn *>(right_panel)) col->set_foot(right_foot ? right_foot : card);
}

}  // namespace dj
