/*
 * Holds the track list's column layout as constant data, in display order.
 */
#include "ui/track_columns.h"

namespace dj {

// Same order as TrackListModel's Column enum, whose headerData() repeats these headings: change
// both together.
const std::array<TreeColumn, 7> TREE_COLUMNS = {{
    {"idx", "#", 34, Qt::AlignCenter, Qt::AlignCenter, false},
    {"icon", "", 26, Qt::AlignCenter, Qt::AlignCenter, false},
    {"name", "Titre", 210, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter, true},
    {"cat", "Cat.", 90, Qt::AlignCenter, Qt::AlignCenter, false},
    {"bpm", "BPM", 46, Qt::AlignCenter, Qt::AlignCenter, false},
    {"dur", "Durée", 58, Qt::AlignCenter, Qt::AlignCenter, false},
    {"dancer", "🕺 Danseur", 120, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignVCenter, false},
}};

}  // namespace dj
