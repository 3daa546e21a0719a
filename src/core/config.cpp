#include "core/config.h"

#include "core/atomic_file.h"
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

#if !defined(Q_OS_WIN)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace dj {

const Config DEFAULT_CFG = [] {
    Config c = Config::object();
    c["volume"] = 0.85;
    c["fade_target"] = 90.0;
    c["fade_duration"] = 3.0;
    c["sample_rate"] = 44100;
    c["buffer_size"] = 4096;
    c["sound_device"] = "default";
    c["auto_next"] = false;
    c["countdown_alert"] = 10;
    c["lock_while_playing"] = false;
    c["crossfade_enabled"] = false;
    c["crossfade_duration"] = 2.0;
    c["hotkey_play"] = "space";
    c["hotkey_fade"] = "f";
    c["hotkey_stop"] = "s";
    c["hotkey_next"] = "Right";
    c["hotkey_prev"] = "Left";
    c["hotkey_vol_up"] = "Up";
    c["hotkey_vol_dn"] = "Down";
    c["hotkey_scene"] = "F11";
    c["hotkey_cue"] = "c";
    c["last_folder"] = "";
    c["theme"] = "dark_purple";
    c["language"] = "";
    c["show_bpm"] = true;
    c["show_category"] = true;
    c["show_notes"] = true;
    c["show_waveform"] = true;
    c["event_name"] = "Compétition de danse";
    c["event_duration"] = 180;
    c["fade_curve"] = "expo";
    c["auto_log"] = true;
    c["eq_bass"] = 0;
    c["eq_mid"] = 0;
    c["eq_treble"] = 0;
    c["sleep_timer_min"] = 0;
    c["replay_gain"] = false;
    c["ab_loop"] = false;
    c["waveform_cache"] = Json::object();
    c["fade_in_duration"] = 0.0;
    c["fade_out_enabled"] = true;
    c["show_vu"] = true;
    return c;
}();

QString home_path(const char *name) { return QDir::home().filePath(QString::fromUtf8(name)); }

QString config_path() { return home_path(CONFIG_FILE); }

Config load_config() {
    remove_stale_temporary(config_path());  // of a save cut short in the previous run
    QFile f(config_path());
    if (!f.open(QIODevice::ReadOnly)) return DEFAULT_CFG;
    return parse_config(f.readAll());
}

namespace {

// Nothing the program writes nests more than two levels. A hand-made file nested thousands
// deep parses, but writing or comparing it recurses once per level and overflows the stack.
constexpr int MAX_CONFIG_DEPTH = 64;

bool nested_too_deep(const QByteArray &bytes) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_CONFIG_DEPTH) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

Config parse_config(const QByteArray &bytes) {
    if (nested_too_deep(bytes)) return DEFAULT_CFG;
    Config parsed = Config::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                  /*allow_exceptions=*/false);
    if (!parsed.is_object()) return DEFAULT_CFG;  // also covers invalid JSON (discarded)
    for (const auto &[key, value] : DEFAULT_CFG.items())
        if (!parsed.contains(key)) parsed[key] = value;
    return parsed;
}

std::string dump_config(const Config &cfg) {
    // Invalid UTF-8 in a hand-edited string must not make the whole save fail.
    return cfg.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The file may be written but its folder takes no new file: the one case where writing in
// place is better than not saving at all. Asked for the effective user, who does the write.
static bool only_the_folder_refuses(const QString &path) {
    const QFileInfo file(path);
#if !defined(Q_OS_WIN)
    const QByteArray native = path_to_native(path);
    const QByteArray folder = path_to_native(file.absolutePath());
    return ::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0;
#else
    return file.exists() && file.isWritable() && !QFileInfo(file.absolutePath()).isWritable();
#endif
}

std::optional<QString> save_config(const Config &cfg) {
    try {
        const std::string text = dump_config(cfg);
        const QByteArray bytes(text.data(), qsizetype(text.size()));
        // Written beside the file and renamed over it, so a crash, a kill or a full disk
        // never leaves a half-written configuration behind.
        const std::optional<QString> failed = write_file_atomically_reason(config_path(), bytes);
        if (!failed) return std::nullopt;
        // A writable file in a folder we may not create files in is still written, in place.
        if (!only_the_folder_refuses(config_path())) return failed;
        QSaveFile f(config_path());
        f.setDirectWriteFallback(true);
        if (!f.open(QIODevice::WriteOnly)) return f.errorString();
        if (f.write(bytes) != bytes.size()) {
            const QString why = f.errorString();
            f.cancelWriting();
            return why;
        }
        if (!f.commit()) return f.errorString();
        return std::nullopt;
    } catch (const std::exception &e) {
        // Saving the configuration is never allowed to disturb the program.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void ensure_dirs() {
    for (const char *d : {SETLIST_DIR, LOG_DIR, BACKUP_DIR}) QDir().mkpath(home_path(d));
}

static const Json *lookup(const Config &cfg, const char *key) {
    if (cfg.is_object()) {
        auto it = cfg.find(key);
        if (it != cfg.end()) return &*it;
    }
    return nullptr;
}

double cfg_double(const Config &cfg, const char *key, double lo, double hi) {
    const Json *v = lookup(cfg, key);
    if (v && v->is_number()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d >= lo && d <= hi) return d;
    }
    const Json &def = DEFAULT_CFG.at(key);
    return def.is_number() ? def.get<double>() : 0.0;
}

int cfg_int(const Config &cfg, const char *key, int lo, int hi) {
    const Json *v = lookup(cfg, key);
    if (v && v->is_number()) {
        const double d = v->get<double>();
        if (std::isfinite(d) && d >= lo && d <= hi) return int(d);
    }
    const Json &def = DEFAULT_CFG.at(key);
    return def.is_number() ? def.get<int>() : 0;
}

bool cfg_bool(const Config &cfg, const char *key) {
    const Json *v = lookup(cfg, key);
    if (v && v->is_boolean()) return v->get<bool>();
    const Json &def = DEFAULT_CFG.at(key);
    return def.is_boolean() && def.get<bool>();
}

QString cfg_str(const Config &cfg, const char *key) {
    const Json *v = lookup(cfg, key);
    if (v && v->is_string()) return QString::fromStdString(v->get<std::string>());
    const Json &def = DEFAULT_CFG.at(key);
    return def.is_string() ? QString::fromStdString(def.get<std::string>()) : QString();
}

QString cfg_path(const Config &cfg, const char *key) {
    const Json *v = lookup(cfg, key);
    if (v && v->is_string()) return path_from_json(v->get_ref<const std::string &>());
    const Json &def = DEFAULT_CFG.at(key);
    return def.is_string() ? path_from_json(def.get_ref<const std::string &>()) : QString();
}

void set_cfg_path(Config &cfg, const char *key, const QString &path) { cfg[key] = path_to_json(path); }

}  // namespace dj
