#pragma once
// The header's lasting warnings: things that stay wrong until their cause is mended (an
// autosave that fails, a track that ended before its claimed length, a shortcut that is not
// a key). Unlike the status label, which follows the player's state, each warning stands
// until the code that raised it clears it; several stand at once, the most serious first.
#include <QString>

#include <vector>

namespace dj {

enum class WarningLevel { Notice, Warning, Critical };

struct Warning {
    QString key;     // who raised it; a second warning of the same key replaces the first
    WarningLevel level = WarningLevel::Warning;
    QString text;    // what the header shows
    QString reason;  // its tooltip
};

// The warnings in the order they are shown: most serious first, then the oldest first.
class WarningBoard {
public:
    // Adds `w`, or replaces the warning of its key in place (it keeps its age); true when
    // anything shown changed.
    bool set(Warning w);
    bool clear(const QString &key);  // true when it was there
    bool has(const QString &key) const;
    const Warning *find(const QString &key) const;
    std::vector<Warning> shown() const;
    bool empty() const { return items_.empty(); }

private:
    std::vector<Warning> items_;  // in the order they were first raised
};

// The colour role of a warning of `level`.
QString warning_color_role(WarningLevel level);

}  // namespace dj
