// The settings window's About tab: the player's name and version, the facts of its
// libraries and backups, and the maker's links. Apart so that each tab's file holds only
// what that tab shows.
#include "core/i18n.h"
#include "core/theme.h"
#include "ui/settings_window.h"
#include "ui/settings_window_parts.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace dj {

using namespace settings_parts;

// ---- About ----

void SettingsWindow::build_about_tab() {
    QWidget *page = _tab(tabs, "param_about");
    // The label gets all the stretch of its row, so centring its text centres it on the page.
    // Returning the label lets a caller adjust it further.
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
    // The folder is read once, on the UI thread, while the tab is being built. The number is a
    // snapshot: backups written later do not change it unless lbl_backups is set again.
    const int backups = backup_count(services_.backup_dir);
    // The array order is the order on screen. A library that is not available still gets its row,
    // with "✗" as its value.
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
        // Lets the user select a version with the mouse and copy it.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        h->addWidget(v, 1);
        about_rows.emplace_back(name, v);
        // The row is recognised by its caption, so this text and the one in the table above must
        // change together. Otherwise lbl_backups is not set here.
        if (name == QStringLiteral("Backups auto")) lbl_backups = v;
    }
    {
        auto *h = row(page, 40, 10, 40, 10);
        h->addWidget(ui::rule(page, C("BORDER"), 1, Qt::Horizontal));
    }
    _section(page, T("links"));
    const PlainButton::Colors colors{C("ACCENT2"), C("BG3"), C("TEXT"), C("BG3"), C("TEXT"), C("BG3")};
    // Captures by reference are fine for this helper because it is called only while the tab is
    // being built. The click handler outlives it and therefore takes `this` and its own copy of
    // the target.
    auto link = [&](const char *key, const char *url, int top) {
        auto *b = new PlainButton(T(key), page, font_of(QStringLiteral("Helvetica"), 10, true), 8, 3, colors);
        b->setCursor(Qt::PointingHandCursor);
        const QUrl target(QString::fromLatin1(url));
        connect(b, &QPushButton::clicked, this, [this, target] {
            // The opener is a replaceable service. When none is set, a click does nothing.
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
    // The stretch takes the spare height, which keeps the rows together at the top.
    lay(page)->addStretch(1);
}

}  // namespace dj
