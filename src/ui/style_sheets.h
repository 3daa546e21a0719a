#pragma once
// The style sheets of the themed drop-down list, spin box, slider and track list, built from
// the current theme's colours. Apart so the widgets and windows that take them share one text.
#include <QString>

namespace dj {

namespace ui {

// Style sheets of the themed drop-down list, spin box, slider and track list.
QString combo_style();
QString spin_style();  // every spin box: QSpinBox and our own QAbstractSpinBox kinds
QString slider_style();
QString tree_style();

}  // namespace ui

}  // namespace dj
