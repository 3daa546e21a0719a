#pragma once
// The track list's seven columns as a table: heading, width, alignment, and which one grows.
// The main window builds the list's header from it.
#include <Qt>

#include <array>

namespace dj {

struct TreeColumn {
    const char *id;
    const char *heading;
    int width;
    Qt::Alignment heading_align;
    Qt::Alignment cell_align;
    bool stretch;
};
extern const std::array<TreeColumn, 7> TREE_COLUMNS;

}  // namespace dj
