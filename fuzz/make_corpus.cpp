// Writes the seed inputs of every fuzz target: valid samples made by the player's own
// writers, plus the awkward ones a hand-edited file, a damaged copy or a cut-off pipe gives.
// Usage: fuzz_make_corpus <output folder>; one sub-folder per target.
#include "analysis/tag_client.h"
#include "core/config.h"
#include "library/setlist.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>
#include <vector>

using namespace dj;

namespace {

// Set once by main before the first seed is written; seed() builds every path from it.
QString out_dir;

// Writes one input as one file, replacing a file of that name from an earlier run. The first
// failure ends the program with status 1, so an incomplete corpus is not taken for a finished one.
// A folder that could not be made shows up as a failed open.
void seed(const char *target, const char *name, const QByteArray &bytes) {
    const QString dir = out_dir + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", target, name);
        std::exit(1);
    }
}

// Repeats the opening text, then the inner text, then the closing text: depth 3 with brackets
// around "0" gives [[[0]]]. Used to probe how parsers cope with deep nesting.
QByteArray nested(const char *open, const char *close, int depth, const char *inner) {
    QByteArray s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

void config_seeds() {
    const QByteArray full = QByteArray::fromStdString(dump_config(DEFAULT_CFG));
    seed("config", "defaults", full);
    seed("config", "partial", R"({"volume": 0.5, "language": "en", "unknown_key": [1, 2, {"x": null}]})");
    seed("config", "wrong_types", R"({"volume": "loud", "fade_target": -1e308, "sample_rate": 1.5e300, "hotkey_play": 7, "auto_next": "yes", "theme": null, "last_folder": {"a": 1}})");
    seed("config", "list", "[1, 2, 3]");
    seed("config", "number", "42");
    seed("config", "truncated", full.left(full.size() / 2));
    // The byte E9 opens a three-byte sequence in UTF-8, but a plain "t" follows, so the text is
    // malformed although the JSON around it is sound.
    seed("config", "not_utf8", QByteArray("{\"event_name\": \"Comp\xe9tition\"}"));
    // In a raw string the escapes reach the parser undecoded: a surrogate pair, a zero character
    // inside a text and a control character.
    seed("config", "escapes", R"({"event_name": "\u00e9\ud83d\udc83\u0000", "last_folder": "\\x/\u0001"})");
    // Each value lies just or far outside a number type: 1e999 exceeds a double, the second is
    // 2^64, one more than an unsigned 64-bit integer holds, and the third is one below the signed
    // minimum.
    seed("config", "big_numbers", R"({"volume": 1e999, "fade_duration": 18446744073709551616, "buffer_size": -9223372036854775809})");
    seed("config", "deep", "{\"waveform_cache\": " + nested("[", "]", 3000, "0") + "}");
    seed("config", "bom", "\xef\xbb\xbf{\"language\": \"de\"}");
    seed("config", "empty", "");
}

void setlist_seeds() {
    Playlist list;
    auto file = std::make_shared<TrackEntry>();
    file->j = Json::parse(R"({"type": "file", "path": "/music/Cha Cha.mp3", "name": "Cha Cha", "artist": "X",
        "bpm": "120", "category": "Cha-Cha-Cha", "notes": "a\nb", "duration": 95.5, "color": "#ff0000",
        "_tags_loaded": true})");
    auto folder = std::make_shared<TrackEntry>();
    folder->j = Json::parse(R"({"type": "folder", "path": "/music/Latin", "name": "Latin", "duration": null})");
    list.push_back(file);
    list.push_back(folder);
    DancerTable dancers{{QStringLiteral("/music/Cha Cha.mp3"), QStringLiteral("Anna & Boris")}};
    // Goes through the player's own writer, so this seed follows the saved format when that
    // changes. The dancer's key is the path of the file entry above.
    const QByteArray valid = QByteArray::fromStdString(setlist_document("Finale", list, dancers, saved_stamp_now()));
    seed("setlist", "valid", valid);
    seed("setlist", "truncated", valid.left(valid.size() * 2 / 3));
    seed("setlist", "no_tracks", R"({"event": "x", "dancers": {}})");
    seed("setlist", "tracks_not_list", R"({"tracks": {"type": "file"}})");
    seed("setlist", "entry_lacks_path", R"({"tracks": [{"type": "file", "name": "a"}]})");
    // The first entry is good, so the bad one is met only after parsing has already accepted
    // something.
    seed("setlist", "second_entry_bad", R"({"tracks": [{"type": "file", "path": "/a", "name": "a"}, 5]})");
    seed("setlist", "dancer_not_text", R"({"tracks": [], "dancers": {"/a": 3}})");
    seed("setlist", "old_entry", R"({"tracks": [{"type": "file", "path": "/a.mp3", "name": "a", "extra": [1e5, -0.0]}]})");
    seed("setlist", "not_utf8", QByteArray("{\"tracks\": [{\"type\": \"file\", \"path\": \"/m\xe9.mp3\", \"name\": \"x\"}]}"));
    // The doubled backslash makes the key hold a literal backslash followed by "udcE9", not a
    // surrogate; the other key is a single zero character with an empty text.
    seed("setlist", "escaped_path", R"({"tracks": [], "dancers": {"/m\\udcE9.mp3": "x", "\u0000": ""}})");
    seed("setlist", "deep", "{\"tracks\": [{\"type\": \"file\", \"path\": \"a\", \"name\": \"b\", \"x\": " +
                                nested("[", "]", 2000, "") + "}]}");
    seed("setlist", "list", "[]");
}

// One ADTS frame header (7 bytes, no CRC) followed by payload up to `length`.
QByteArray adts_frame(int rate_index, int length, int blocks) {
    // The length counts the header too, so it must be at least 7 for the writes below to stay
    // inside the array, and at most 8191 to fit its 13 bits.
    QByteArray f(length, '\0');
    f[0] = char(0xFF);
    f[1] = char(0xF1);
    f[2] = char(0x40 | (rate_index << 2));
    // The length is split over three bytes as 2, 8 and 3 bits. For 45 the top bits are 0, the
    // middle byte is 5 and the low bits are 5, which makes byte 5 0xBF.
    f[3] = char(0x80 | ((length >> 11) & 0x03));
    f[4] = char((length >> 3) & 0xFF);
    f[5] = char(((length & 0x07) << 5) | 0x1F);
    // The block count is stored less one, so 1 to 4 blocks become 0 to 3.
    f[6] = char(0xFC | ((blocks - 1) & 0x03));
    return f;
}

void adts_seeds() {
    QByteArray stream;
    // Lengths run from 40 to 59, 990 bytes in all, so a reader must follow each header's length
    // and cannot rely on a fixed step.
    for (int i = 0; i < 20; ++i) stream += adts_frame(4, 40 + i, 1);
    seed("adts", "stream", stream);
    // The explicit 10 keeps the zero bytes of the tag header, where a plain C string would end.
    // Its last byte, 5, is the size of "abcde".
    seed("adts", "id3_then_stream", QByteArray("ID3\x04\x00\x00\x00\x00\x00\x05", 10) + "abcde" + stream);
    // The last frame announces 59 bytes and only 46 of them remain.
    seed("adts", "cut_short", stream.left(stream.size() - 13));
    // Byte 200 lies inside the fifth frame (166 to 209), so that frame's length now leads into the
    // FF run, and the sixth starts at 260.
    QByteArray noisy = stream.left(200) + QByteArray(50, '\xFF') + stream.mid(200);
    seed("adts", "noise_between", noisy);
    seed("adts", "crc_frames", adts_frame(11, 9, 4) + adts_frame(11, 9, 4));
    seed("adts", "two_id3", QByteArray("ID3\x03\x00\x10\x00\x00\x00\x00", 10) + QByteArray(10, 'x') +
                                QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + stream.left(90));
    seed("adts", "sync_only", QByteArray(64, '\xFF'));
}

// Appends the lowest n bytes, low byte first: 0x1234 with n = 2 gives 34 12. Higher bytes are
// dropped, so a negative sample cast to unsigned keeps its two's complement form.
void put_le(QByteArray &b, quint32 v, int n) {
    for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 0xFF);
}

QByteArray wav(int format, int channels, int bits, int frames, bool extensible = false) {
    QByteArray data;
    const int bytes_per_sample = bits / 8;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const int v = ((f * 37 + c * 11) % 200) - 100;
            // 8-bit WAV samples are unsigned around 128, so -100..99 becomes 28..227; wider ones
            // are signed and shifted up, to -25600..25344 for 16 bits.
            put_le(data, quint32(bits == 8 ? v + 128 : v << (bits - 8)), bytes_per_sample);
        }
    QByteArray fmt;
    put_le(fmt, extensible ? 0xFFFE : quint32(format), 2);
    put_le(fmt, quint32(channels), 2);
    put_le(fmt, 8000, 4);
    put_le(fmt, quint32(8000 * channels * bytes_per_sample), 4);
    put_le(fmt, quint32(channels * bytes_per_sample), 2);
    put_le(fmt, quint32(bits), 2);
    if (extensible) {
        // Counts the bytes this block appends after it, 2 + 4 + 4 + 12, which makes the format
        // chunk 40 bytes long instead of 16.
        put_le(fmt, 22, 2);
        put_le(fmt, quint32(bits), 2);
        put_le(fmt, channels == 2 ? 3 : 4, 4);
        put_le(fmt, quint32(format), 4);  // sub-format GUID, first four bytes
        fmt += QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    }
    QByteArray out = "RIFF";
    // Counts everything after this field. For 900 stereo 16-bit frames that is 4 + 8 + 16 + 8 +
    // 3600 = 3636, in a file of 3644 bytes.
    put_le(out, quint32(4 + 8 + fmt.size() + 8 + data.size()), 4);
    out += "WAVEfmt ";
    put_le(out, quint32(fmt.size()), 4);
    out += fmt;
    out += "data";
    put_le(out, quint32(data.size()), 4);
    out += data;
    return out;
}

void waveform_seeds() {
    seed("waveform", "pcm16_stereo", wav(1, 2, 16, 900));
    seed("waveform", "pcm8_mono", wav(1, 1, 8, 301));
    seed("waveform", "pcm32_mono", wav(1, 1, 32, 299));
    seed("waveform", "pcm16_six_channels", wav(1, 6, 16, 400));
    seed("waveform", "extensible", wav(1, 2, 16, 600, true));
    seed("waveform", "float_refused", wav(3, 1, 32, 300));
    seed("waveform", "no_frames", wav(1, 2, 16, 0));
    const QByteArray w = wav(1, 2, 16, 900);
    seed("waveform", "cut_in_data", w.left(w.size() / 2));
    // The format chunk's body spans bytes 20 to 35, so the cut falls inside it.
    seed("waveform", "cut_in_header", w.left(30));
    QByteArray huge_data = w;
    // With a 16-byte format chunk the data size sits at bytes 40 to 43. It now claims 0x7FFFFFF0
    // bytes where 3600 follow.
    huge_data[40] = char(0xF0), huge_data[41] = char(0xFF), huge_data[42] = char(0xFF), huge_data[43] = char(0x7F);
    seed("waveform", "data_size_lies", huge_data);
}

void hotkey_seeds() {
    // The file name comes from a hash of the key name, so an empty name or one with a space still
    // gets a plain file name.
    for (const char *name : {"space", "f", "F", "s", "Right", "Left", "Up", "Down", "F11", "c", "KP_Add", "comma",
                             "Control-f", "Alt-F4", "Shift-Right", "Ctrl-Alt-Shift-Meta-x", "Shift_L", "F0", "F25",
                             "F 1", "F+1", "Control-", "", " ", "é"})
        seed("hotkey", (std::string("k_") + std::to_string(std::hash<std::string>{}(name) % 100000)).c_str(), name);
}

void tag_reply_seeds() {
    TrackTags t;
    t.title = QStringLiteral("Tango Jalousie");
    t.artist = QStringLiteral("Orchestre é");
    t.duration = 183.25;
    t.bpm = QStringLiteral("128");
    const QByteArray answer = encode_tag_answer(7, t);
    seed("tag_reply", "answer", answer);
    t.duration.reset();
    // The largest id 64 bits can hold, together with a missing length.
    seed("tag_reply", "answer_no_length", encode_tag_answer(18446744073709551615ull, t));
    seed("tag_reply", "cut", answer.left(answer.size() / 2));
    seed("tag_reply", "negative_length", "1\t-5\ta\t\t\n");
    seed("tag_reply", "huge_length", "1\t1e999\ta\t\t\n");
    seed("tag_reply", "negative_id", "-1\t-\ta\t\t\n");
    // Doubled backslashes reach the file as single ones, so the fields hold escape sequences while
    // the real tabs between them separate the fields.
    seed("tag_reply", "escapes", "1\t2\ta\\tb\\\\\\n\tc\\r\t\\x\n");
    seed("tag_reply", "json", R"({"id":1,"title":"a","artist":"","duration":null,"bpm":""})");
    seed("tag_reply", "two_lines", answer + answer);
    // The path contains a byte that is not valid UTF-8; a request has to carry it unchanged.
    seed("tag_reply", "request", encode_tag_request(3, QByteArray("/m\xe9/x.mp3")));
    seed("tag_reply", "request_odd_hex", "5 abc\n");
    seed("tag_reply", "not_utf8", QByteArray("{\"id\":1,\"title\":\"\xff\",\"artist\":\"\",\"duration\":1,\"bpm\":\"\"}"));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // Must precede the calls below, which share nothing but this folder and can run in any order.
    out_dir = QString::fromLocal8Bit(argv[1]);
    config_seeds();
    setlist_seeds();
    adts_seeds();
    waveform_seeds();
    hotkey_seeds();
    tag_reply_seeds();
    return 0;
}
