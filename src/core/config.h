#pragma once
// core/ is the bottom of the program: the configuration record, the message table, the
// themes, the working folders and paths, the atomic file writer, JSON text and the post to
// the user-interface thread. It includes nothing of ours from any other folder, so every
// folder may use it; it holds no widget, no audio and no knowledge of tracks or setlists.
//
// The configuration record: every persisted setting, its default, its file, and the
// three working folders in the user's home. The record stays a JSON object so that
// keys the program does not know survive load/save cycles untouched.
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace dj {

using Json = nlohmann::ordered_json;
using Config = Json;

extern const Config DEFAULT_CFG;

// File and folder names, relative to the home folder.
inline constexpr const char *CONFIG_FILE = ".dj_tavrel_v5.json";
inline constexpr const char *SETLIST_DIR = "DJTavrel_Setlists";
inline constexpr const char *LOG_DIR = "DJTavrel_Logs";
inline constexpr const char *BACKUP_DIR = "DJTavrel_Backups";

QString home_path(const char *name);  // absolute path of a file or folder in the home folder
QString config_path();

Config load_config();
// The record the file's bytes give: what load_config does once the file is read.
Config parse_config(const QByteArray &bytes);
// Writes the whole record; the failure's reason, or nothing when the file was written.
std::optional<QString> save_config(const Config &cfg);
// Serialises exactly as the file holds it (two-space indent, no trailing newline).
std::string dump_config(const Config &cfg);
void ensure_dirs();

// Typed readers. A missing key, a value of the wrong type or one outside [lo, hi]
// yields the default of DEFAULT_CFG, so a hand-edited file never stops the program;
// the stored value itself is left as it is and written back by the next save.
double cfg_double(const Config &cfg, const char *key, double lo = -1e300, double hi = 1e300);
int cfg_int(const Config &cfg, const char *key, int lo = INT32_MIN, int hi = INT32_MAX);
bool cfg_bool(const Config &cfg, const char *key);
QString cfg_str(const Config &cfg, const char *key);
// A path kept in the record (`last_folder`), in the JSON form of core/paths.h, so that a
// name that is not UTF-8 still names its folder after the file is read back.
QString cfg_path(const Config &cfg, const char *key);
void set_cfg_path(Config &cfg, const char *key, const QString &path);

}  // namespace dj
