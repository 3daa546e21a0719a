/*
 * Feeds one input of arbitrary bytes to a parser and looks for a broken promise in what comes
 * back. A check returns an empty string when nothing is wrong, and a clean refusal by a parser
 * that can refuse counts as a good outcome. Where a matching writer exists, the accepted result is
 * written out, read again and compared, so reader and writer test each other. The checks pass
 * nothing between them, but check_config sets the program's current language and theme, which stay
 * set for whatever runs next.
 */
#include "fuzz_checks.h"

#include "analysis/adts.h"
#include "analysis/tag_client.h"
#include "analysis/waveform.h"
#include "core/config.h"
#include "core/i18n.h"
#include "core/theme.h"
#include "library/setlist.h"
#include "ui/hotkeys.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <cmath>
#include <stdexcept>

namespace dj::fuzz {

namespace {

// Takes the length explicitly, so zero bytes inside the input are kept and no terminator is
// needed.
QByteArray bytes_of(const std::uint8_t *data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

std::string waveform_fault(const Waveform &w) {
    if (w.size() != std::size_t(SAMPLES)) return "waveform of " + std::to_string(w.size()) + " points";
    // The negated form also catches NaN, which fails both comparisons; testing for below 0 or
    // above 1 would let it through.
    for (std::size_t i = 0; i < w.size(); ++i)
        if (!(w[i] >= 0.0 && w[i] <= 1.0)) return "waveform point " + std::to_string(i) + " outside 0..1";
    return {};
}

}  // namespace

std::string check_config(const std::uint8_t *data, std::size_t size) {
    // There is no refusal branch here: parse_config hands back a record for whatever bytes it
    // gets, and that record must hold every default key.
    const Config cfg = parse_config(bytes_of(data, size));
    if (!cfg.is_object()) return "record is not an object";
    for (const auto &[key, value] : DEFAULT_CFG.items())
        if (!cfg.contains(key)) return "record lacks " + key;
    // The typed readers the program runs with: any stored value, any type.
    for (const auto &[key, value] : DEFAULT_CFG.items()) {
        // The default's type picks the reader, not the stored value's, so text stored under a
        // numeric key still goes through cfg_double. Results that are dropped only show that the
        // call returns.
        if (value.is_number()) {
            const double d = cfg_double(cfg, key.c_str());
            if (!std::isfinite(d)) return "cfg_double gave a non-finite " + key;
            cfg_int(cfg, key.c_str());
        } else if (value.is_boolean()) {
            cfg_bool(cfg, key.c_str());
        } else if (value.is_string()) {
            cfg_str(cfg, key.c_str());
        }
    }
    cfg_path(cfg, "last_folder");
    // The language and the theme the start-up applies from the record, whatever they say.
    const QString lang = cfg_str(cfg, "language");
    set_lang(lang);
    // An unknown language is legal input and no fault in itself; it only has to leave some
    // language of the table in force, which the next line tests.
    if (is_known_lang(lang) && current_lang() != lang) return "a known language was not set";
    if (!is_known_lang(current_lang())) return "the language set is not one of the table";
    apply_theme(cfg_str(cfg, "theme"));
    bool known_theme = false;
    for (const auto &[name, map] : THEMES) known_theme = known_theme || name == active_theme_name();
    if (!known_theme) return "the theme applied is not one of the table";
    if (!QColor(C(QStringLiteral("BG"))).isValid()) return "the theme's background is not a colour";
    // What a save writes must read back as the same record.
    const std::string written = dump_config(cfg);
    // The comparison covers the whole record, not just the default keys, so anything extra that
    // parse_config kept must survive the save as well.
    const Config again = parse_config(QByteArray::fromStdString(written));
    if (again != cfg) return "record read back from its save differs";
    return {};
}

std::string check_setlist(const std::uint8_t *data, std::size_t size) {
    const auto parsed = parse_setlist(bytes_of(data, size));
    if (const QString *why = std::get_if<QString>(&parsed)) {
        // Trimmed first, so a reason made only of spaces counts as missing.
        if (why->trimmed().isEmpty()) return "refusal without a text";
        return {};
    }
    const SetlistData &got = std::get<SetlistData>(parsed);
    for (const TrackPtr &e : got.tracks) {
        // Must come before the field loop, which dereferences the entry.
        if (!e) return "null entry";
        for (const char *key : {"type", "path", "name"}) {
            auto f = e->j.find(key);
            if (f == e->j.end() || !f->is_string()) return std::string("entry without a text ") + key;
        }
    }
    // Saved again, the setlist reads back as the same playlist and dancer table.
    const std::string doc = setlist_document("event", got.tracks, got.dancers, "2025-01-01T00:00:00");
    // The save time is a constant, so the same input gives the same document on every run and a
    // finding can be repeated.
    const auto reread = parse_setlist(QByteArray::fromStdString(doc));
    if (const QString *why = std::get_if<QString>(&reread))
        return "saved setlist refused on reading: " + why->toStdString();
    const SetlistData &back = std::get<SetlistData>(reread);
    // Sizes are compared first because the loop below indexes both lists by the length of the
    // first.
    if (back.tracks.size() != got.tracks.size()) return "track count changed by a save";
    for (std::size_t i = 0; i < got.tracks.size(); ++i)
        if (back.tracks[i]->j != got.tracks[i]->j) return "entry " + std::to_string(i) + " changed by a save";
    if (back.dancers != got.dancers) return "dancer table changed by a save";
    return {};
}

std::string check_adts(const std::uint8_t *data, std::size_t size) {
    const auto scan = scan_adts_bytes(bytes_of(data, size));
    // No result means that no stream was recognised, a valid answer for arbitrary bytes.
    if (!scan) return {};
    if (scan->frames == 0) return "a scan without frames";
    // Every frame is at least its 7-byte header and carries at most 4 blocks of 1024
    // samples at no less than 7350 Hz.
    if (scan->audio_start >= size) return "audio starts beyond the data";
    // The test above keeps this unsigned subtraction from wrapping. With 100 bytes and audio from
    // byte 10, 90 are left: 12 frames (84 bytes) pass, 13 (91 bytes) do not.
    if (scan->frames * 7 > size - scan->audio_start) return "more frames than the bytes can hold";
    if (!std::isfinite(scan->seconds) || scan->seconds <= 0.0) return "length not a positive number";
    // One frame can last at most 4096 / 7350, about 0.557 s; the tiny factor leaves room for
    // rounding in the scanner's sum.
    if (scan->seconds > double(scan->frames) * 4 * 1024 / 7350 * (1 + 1e-9)) return "length beyond what the frames carry";
    return {};
}

std::string check_waveform(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes = bytes_of(data, size);
    Waveform w;
    // Only std::runtime_error counts as a refusal; an exception of another type leaves this check.
    // The substitute curve must meet the same size and range rules.
    try {
        w = _analyse_wav_bytes(bytes);
    } catch (const std::runtime_error &) {
        // Refused: the player draws the synthetic curve instead.
        w = synthetic_waveform(QStringLiteral("fuzz.wav"));
    }
    return waveform_fault(w);
}

std::string check_hotkey(const std::uint8_t *data, std::size_t size) {
    const QString name = QString::fromUtf8(bytes_of(data, size));
    const auto parsed = parse_key_name(name);
    if (const QString *why = std::get_if<QString>(&parsed)) {
        if (why->isEmpty()) return "refusal without a text";
        return {};
    }
    const KeyChord chord = std::get<KeyChord>(parsed);
    if (chord.key == 0 || chord.key == Qt::Key_unknown) return "a name parsed to no key";
    // A modifier prefix adds that modifier and changes nothing else.
    const auto held = parse_key_name(QStringLiteral("Control-") + name);
    const KeyChord *with = std::get_if<KeyChord>(&held);
    if (!with) return "Control- before a valid name refused";
    // The modifier is OR-ed in, so a name that already has it must not change: "Control-f" is
    // tried again as "Control-Control-f" and has to give the same chord.
    if (with->key != chord.key || with->mods != (chord.mods | Qt::ControlModifier))
        return "Control- prefix changed more than the modifier";
    return {};
}

std::string check_tag_reply(const std::uint8_t *data, std::size_t size) {
    const QByteArray line = bytes_of(data, size);
    // The same bytes are tried as an answer here and as a request below. Neither needs to decode;
    // the rules apply only to what was accepted.
    if (const auto answer = decode_tag_answer(line)) {
        if (answer->tags.duration && !(std::isfinite(*answer->tags.duration) && *answer->tags.duration >= 0.0))
            return "accepted a length that is not a time";
        // An answer the helper could have sent is read back as sent.
        const auto again = decode_tag_answer(encode_tag_answer(answer->id, answer->tags));
        if (!again || again->id != answer->id || again->tags != answer->tags) return "answer changed on re-encoding";
    }
    // The helper's side reads the requests: same bytes, same care.
    quint64 id = 0;
    QByteArray path;
    if (decode_tag_request(line, id, path)) {
        quint64 id2 = 0;
        QByteArray path2;
        if (!decode_tag_request(encode_tag_request(id, path), id2, path2) || id2 != id || path2 != path)
            return "request changed on re-encoding";
    }
    return {};
}

}  // namespace dj::fuzz
