/*
 * Holds at most one warning per key, in the order first raised; severity orders only the copy that
 * shown() sorts, never the list itself.
 */
#include "playback/warnings.h"

#include <algorithm>

namespace dj {

bool WarningBoard::set(Warning w) {
    for (Warning &old : items_) {
        if (old.key != w.key) continue;
        // An identical repeat counts as no change, so a caller can tell that nothing needs
        // redrawing.
        if (old.level == w.level && old.text == w.text && old.reason == w.reason) return false;
        old = std::move(w);
        return true;
    }
    items_.push_back(std::move(w));
    return true;
}

bool WarningBoard::clear(const QString &key) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const Warning &w) { return w.key == key; });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

bool WarningBoard::has(const QString &key) const { return find(key) != nullptr; }

// The pointer leads into items_, so a later set or clear can leave it dangling or on another
// warning.
const Warning *WarningBoard::find(const QString &key) const {
    for (const Warning &w : items_)
        if (w.key == key) return &w;
    return nullptr;
}

std::vector<Warning> WarningBoard::shown() const {
    // Raised as Notice A, Critical B, Critical C, they come out B, C, A.
    std::vector<Warning> out = items_;
    // Stable: among equals, the one raised first stays first.
    std::stable_sort(out.begin(), out.end(),
                     [](const Warning &a, const Warning &b) { return int(a.level) > int(b.level); });
    return out;
}

QString warning_color_role(WarningLevel level) {
    switch (level) {
    case WarningLevel::Critical: return QStringLiteral("RED");
    case WarningLevel::Warning: return QStringLiteral("ORANGE");
    case WarningLevel::Notice: break;
    }
    return QStringLiteral("TEXT2");
}

}  // namespace dj
