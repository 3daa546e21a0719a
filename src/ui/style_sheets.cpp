// The themed style sheets, each built from the current theme's colours when asked for, so a
// widget styled after a theme change takes the new colours.
#include "ui/style_sheets.h"

#include "core/theme.h"

namespace dj {

namespace ui {

// The arguments fill %1 to %5 by position, and a number used several times takes the same colour
// each time, so a new colour goes at the end or every later number shifts.
QString combo_style() {
    // The arrow is a box of no size drawn by its borders: the 4px sides match the background and
    // vanish, leaving the 5px top border as a triangle 8px wide that points down.
    return QStringLiteral(
               "QComboBox{background-color:%1;color:%2;border:1px solid %3;padding:2px 6px;}"
               "QComboBox:hover,QComboBox:focus{border-color:%4;}"
               // The style's own bevelled arrow button would ignore the theme.
               "QComboBox::drop-down{subcontrol-origin:padding;subcontrol-position:center right;width:16px;"
               "border:none;background-color:%1;}"
               "QComboBox::down-arrow{image:none;width:0;height:0;border-left:4px solid %1;"
               "border-right:4px solid %1;border-top:5px solid %5;}"
               "QComboBox QAbstractItemView{background-color:%1;color:%2;border:1px solid %3;outline:0;"
               "selection-background-color:%4;selection-color:#fff;}")
        .arg(C("BG3"), C("TEXT"), C("BORDER"), C("ACCENT"), C("TEXT2"));
}

// The two step buttons share the field's fill and their arrows have no image and no size, so a
// button stands out only while hovered, in the lightened fill.
QString spin_style() {
    // QAbstractSpinBox, so the settings window's own spin boxes take it as QSpinBox does.
    return QStringLiteral(
               "QAbstractSpinBox{background-color:%1;color:%2;border:none;padding:1px 2px;"
               "selection-background-color:%3;selection-color:#fff;}"
               "QAbstractSpinBox::up-button,QAbstractSpinBox::down-button{background-color:%1;border:none;width:14px;}"
               "QAbstractSpinBox::up-button:hover,QAbstractSpinBox::down-button:hover{background-color:%4;}"
               "QAbstractSpinBox::up-arrow,QAbstractSpinBox::down-arrow{image:none;width:0;height:0;}")
        .arg(C("BG4"), C("TEXT"), C("ACCENT"), lighten(C("BG4")));
}

QString slider_style() {
    // The handle's -5px margins let it overhang the 6px groove above and below: 6 + 5 + 5 makes it
    // 16px tall, and the 7px radius is half its 14px width. Groove and handle rules cover
    // horizontal sliders only.
    return QStringLiteral(
               "QSlider{background-color:%1;color:%2;}"
               "QSlider::groove:horizontal{background-color:%3;height:6px;border-radius:3px;}"
               "QSlider::handle:horizontal{background-color:%4;width:14px;margin:-5px 0;border-radius:7px;}"
               "QSlider::handle:horizontal:hover{background-color:%5;}")
        .arg(C("BG2"), C("TEXT"), C("BG4"), C("ACCENT"), lighten(C("ACCENT")));
}

QString tree_style() {
    // Header sections draw just their right and bottom borders, so neighbours don't double the
    // line. In the 12px scroll bar, 2px margins leave a handle 8px wide, which the 4px radius
    // rounds fully; its minimum height keeps it easy to grab in a long list.
    return QStringLiteral(
               "QTreeView{background-color:%1;color:%2;border:none;outline:0;"
               "selection-background-color:%3;selection-color:#fff;}"
               "QHeaderView{background-color:%4;border:none;}"
               "QHeaderView::section{background-color:%4;color:%5;border:none;border-right:1px solid %6;"
               "border-bottom:1px solid %6;padding:4px 4px;}"
               "QScrollBar:vertical{background-color:%1;width:12px;margin:0;border:none;}"
               "QScrollBar::handle:vertical{background-color:%7;min-height:24px;border-radius:4px;margin:2px;}"
               "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;border:none;}"
               "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}")
        .arg(C("BG3"), C("TEXT"), C("ACCENT"), C("BG2"), C("TEXT2"), C("BORDER"), C("BG4"));
}

}  // namespace ui

}  // namespace dj
