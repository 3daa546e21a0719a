#include "analysis/tags.h"

#include "analysis/adts.h"
#include "analysis/cached_stream.h"
#include "audio/decoder.h"
#include "core/paths.h"

#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <memory>
#include <string>

namespace dj {

namespace {

// Search orders: the ID3 frame, the Vorbis comment in both cases, the MP4 item. The
// first key the file holds wins, even when its value is empty.
constexpr const char *TITLE_KEYS[] = {"TIT2", "title", "TITLE", "\xC2\xA9nam"};
constexpr const char *ARTIST_KEYS[] = {"TPE1", "artist", "ARTIST", ("\xC2\xA9" "ART")};
constexpr const char *BPM_KEYS[] = {"TBPM", "bpm", "BPM", "fBPM"};

enum class Found { absent, value, broken };

struct Lookup {
    Found state = Found::absent;
    TagLib::String text;
};

Lookup value_of(const TagLib::String &s) { return {Found::value, s}; }
Lookup broken() { return {Found::broken, {}}; }

QString to_qstring(const TagLib::String &s) { return QString::fromStdWString(s.toWString()); }

bool ends_with_ci(const QByteArray &local_path, const char *ext) {
    return local_path.toLower().endsWith(ext);
}

// A frame id is four capitals or digits; any other key names a TXXX frame by its
// description, which is where taggers put "bpm", "BPM" or "fBPM" in an MP3.
bool is_frame_id(const std::string &key) {
    if (key.size() != 4) return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

Lookup find_id3v2(const TagLib::ID3v2::Tag *tag, const std::string &key) {
    if (!tag) return {};
    using namespace TagLib::ID3v2;
    if (is_frame_id(key)) {
        const FrameListMap &frames = tag->frameListMap();
        const auto it = frames.find(TagLib::ByteVector(key.c_str()));
        if (it == frames.end() || it->second.isEmpty()) return {};
        const Frame *frame = it->second.front();
        if (const auto *text = dynamic_cast<const TextIdentificationFrame *>(frame)) {
            // TagLib drops empty strings when it parses a frame, so a frame holding
            // only "" comes back without values: that is an empty text, not a fault.
            const TagLib::StringList values = text->fieldList();
            return value_of(values.isEmpty() ? TagLib::String() : values.front());
        }
        return value_of(frame->toString());
    }
    const auto *user = UserTextIdentificationFrame::find(const_cast<Tag *>(tag),
                                                         TagLib::String(key, TagLib::String::UTF8));
    if (!user) return {};
    const TagLib::StringList fields = user->fieldList();  // description first, then the values
    return value_of(fields.size() < 2 ? TagLib::String() : fields[1]);
}

// Old MP3s carry only ID3v1; its title and artist stand in for missing TIT2/TPE1.
Lookup find_id3v1(const TagLib::ID3v1::Tag *tag, const std::string &key) {
    if (!tag) return {};
    TagLib::String s;
    if (key == "TIT2") s = tag->title();
    else if (key == "TPE1") s = tag->artist();
    if (s.isEmpty()) return {};
    return value_of(s);
}

Lookup find_xiph(const TagLib::Ogg::XiphComment *tag, const std::string &key) {
    if (!tag) return {};
    // Comment names match without regard to case; TagLib keeps them upper-cased.
    const TagLib::Ogg::FieldListMap &fields = tag->fieldListMap();
    const auto it = fields.find(TagLib::String(key, TagLib::String::UTF8).upper());
    if (it == fields.end()) return {};
    if (it->second.isEmpty()) return broken();
    return value_of(it->second.front());
}

Lookup find_mp4(const TagLib::MP4::Tag *tag, const std::string &key) {
    if (!tag) return {};
    const TagLib::String name(key, TagLib::String::UTF8);
    if (!tag->contains(name)) return {};
    const TagLib::StringList values = tag->item(name).toStringList();
    if (values.isEmpty()) return broken();
    return value_of(values.front());
}

Lookup find_asf(const TagLib::ASF::Tag *tag, const std::string &key) {
    if (!tag) return {};
    const TagLib::ASF::AttributeListMap &attrs = tag->attributeListMap();
    const auto it = attrs.find(TagLib::String(key, TagLib::String::UTF8));
    if (it == attrs.end()) return {};
    if (it->second.isEmpty()) return broken();
    const TagLib::ASF::Attribute &a = it->second.front();
    switch (a.type()) {
    case TagLib::ASF::Attribute::UnicodeType: return value_of(a.toString());
    case TagLib::ASF::Attribute::DWordType: return value_of(TagLib::String::number(int(a.toUInt())));
    case TagLib::ASF::Attribute::WordType: return value_of(TagLib::String::number(a.toUShort()));
    case TagLib::ASF::Attribute::QWordType:
        return value_of(TagLib::String(std::to_string(a.toULongLong())));
    case TagLib::ASF::Attribute::BoolType: return value_of(a.toBool() ? "True" : "False");
    default: return broken();
    }
}

// Looks a key up in the tags the file's own format names; formats without one of
// these tag kinds have no keys at all.
Lookup find_key(TagLib::File *file, const std::string &key) {
    using namespace TagLib;
    if (auto *f = dynamic_cast<MPEG::File *>(file)) {
        Lookup r = find_id3v2(f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr, key);
        if (r.state == Found::absent && f->hasID3v1Tag()) r = find_id3v1(f->ID3v1Tag(), key);
        return r;
    }
    if (auto *f = dynamic_cast<RIFF::WAV::File *>(file))
        return find_id3v2(f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr, key);
    if (auto *f = dynamic_cast<RIFF::AIFF::File *>(file))
        return find_id3v2(f->hasID3v2Tag() ? f->tag() : nullptr, key);
    if (auto *f = dynamic_cast<FLAC::File *>(file))
        return find_xiph(f->hasXiphComment() ? f->xiphComment() : nullptr, key);
    if (auto *f = dynamic_cast<MP4::File *>(file)) return find_mp4(f->tag(), key);
    if (auto *f = dynamic_cast<ASF::File *>(file)) return find_asf(f->tag(), key);
    if (auto *xiph = dynamic_cast<Ogg::XiphComment *>(file->tag())) return find_xiph(xiph, key);
    return {};
}

template <std::size_t N>
Lookup first_key(TagLib::File *file, const char *const (&keys)[N]) {
    for (const char *key : keys) {
        Lookup r = find_key(file, key);
        if (r.state != Found::absent) return r;
    }
    return {};
}

bool is_regular_file(const QByteArray &local_path) {
#ifdef _WIN32
    struct _stat64 st {};
    return _wstat64(reinterpret_cast<const wchar_t *>(path_from_native(local_path).utf16()), &st) == 0 &&
           (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    return ::stat(local_path.constData(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// Frames over rate from the header alone; nullopt when libsndfile does not take the
// file as a WAV or gives no rate to divide by.
std::optional<double> wav_header_length(const QByteArray &local_path) {
    SF_INFO info{};
#ifdef _WIN32
    SNDFILE *snd = sf_wchar_open(reinterpret_cast<const wchar_t *>(path_from_native(local_path).utf16()),
                                 SFM_READ, &info);
#else
    SNDFILE *snd = sf_open(local_path.constData(), SFM_READ, &info);
#endif
    if (!snd) return std::nullopt;
    sf_close(snd);
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) return std::nullopt;
    if (info.samplerate <= 0 || info.frames < 0) return std::nullopt;
    return double(info.frames) / double(info.samplerate);
}

#ifdef _WIN32
using NativeName = std::wstring;
NativeName native_name(const QByteArray &local_path) { return path_from_native(local_path).toStdWString(); }
#endif

// Step 3: everything the tag reader knows. Returns early on the first broken value,
// keeping what was set before it.
void read_tags(TagLib::File *file, TrackTags &out) {
    if (!out.duration) {
        if (const TagLib::AudioProperties *props = file->audioProperties()) {
            const int ms = props->lengthInMilliseconds();
            if (ms > 0) out.duration = ms / 1000.0;  // 0 means the reader cannot tell
        }
    }
    const Lookup title = first_key(file, TITLE_KEYS);
    if (title.state == Found::broken) return;
    if (title.state == Found::value) out.title = to_qstring(title.text);

    const Lookup artist = first_key(file, ARTIST_KEYS);
    if (artist.state == Found::broken) return;
    if (artist.state == Found::value) out.artist = to_qstring(artist.text);

    const Lookup bpm = first_key(file, BPM_KEYS);
    if (bpm.state != Found::value) return;
    QString text = to_qstring(bpm.text);
    // Tempo is shown as the integral part, not rounded: "128.6" -> "128", ".5" -> "".
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0) text.truncate(dot);
    out.bpm = text;
}

#ifdef _WIN32
// The tag reader's own stream, opened by name.
struct TagSource {
    NativeName name;
    explicit TagSource(const QByteArray &local_path) : name(native_name(local_path)) {}
    bool regular() const { return true; }  // checked by name before
    TagLib::FileName file_name() const { return name.data(); }
};
#else
// One opening of the file serves the check that it is a regular file and every read the
// tag reader makes; those reads go through a stream that keeps what it has read.
struct TagSource {
    std::unique_ptr<CachedFileStream> stream;
    explicit TagSource(const QByteArray &local_path) {
        // Not blocking: a pipe named like a track must not hold the reader up at its opening.
        const int fd = ::open(local_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        stream = std::make_unique<CachedFileStream>(fd, local_path, long(st.st_size));
    }
    bool regular() const { return stream != nullptr; }
};
#endif

void read_into(const QByteArray &local_path, TrackTags &out) {
#ifdef _WIN32
    if (!is_regular_file(local_path)) return;  // a folder or a pipe named like a track
#endif
    TagSource source(local_path);
    if (!source.regular()) return;  // a folder or a pipe named like a track
    const QByteArray lower = local_path.toLower();

    if (lower.endsWith(".wav")) out.duration = wav_header_length(local_path);

    if (lower.endsWith(".aac")) {
        // Raw ADTS: TagLib's MPEG reader finds the ID3v2 tag but reports no length.
        if (const auto adts = scan_adts(local_path)) {
            out.duration = adts->seconds;
            // Without audio properties: the length is known, and the MPEG reader would look
            // for an MP3 frame through the whole file, byte by byte, without finding one.
#ifdef _WIN32
            TagLib::MPEG::File file(source.file_name(), false);
#else
            TagLib::MPEG::File file(source.stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
#endif
            if (file.isValid()) read_tags(&file, out);
            return;
        }
    }
#ifdef _WIN32
    TagLib::FileRef ref(source.file_name(), true, TagLib::AudioProperties::Average);
#else
    TagLib::FileRef ref(source.stream.get(), true, TagLib::AudioProperties::Average);
#endif
    if (!ref.isNull()) read_tags(ref.file(), out);
    // The formats FFmpeg plays: where the tag reader knows no length, the container's
    // own statement of it is the next best.
    if (!out.duration && (lower.endsWith(".m4a") || lower.endsWith(".aac") || lower.endsWith(".wma")))
        out.duration = decoder_duration(local_path);
}

}  // namespace

bool supported(const QString &name) {
    const QString lower = name.toLower();
    for (const char *ext : SUPPORTED_EXTENSIONS)
        if (lower.endsWith(QLatin1String(ext))) return true;
    return false;
}

TrackTags default_tags_local(const QByteArray &local_path) {
    qsizetype slash = local_path.lastIndexOf('/');
#ifdef _WIN32
    slash = std::max(slash, local_path.lastIndexOf('\\'));
#endif
    QString base = display_name(path_from_native(local_path.mid(slash + 1)));
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) base.truncate(dot);
    TrackTags t;
    t.title = base;
    return t;
}

TrackTags default_tags(const QString &path) { return default_tags_local(path_to_native(path)); }

TrackTags get_all_tags_local(const QByteArray &local_path) {
    TrackTags out = default_tags_local(local_path);
    try {
        read_into(local_path, out);
    } catch (...) {
        // Out of memory inside the reader, say: whatever was read stays.
    }
    return out;
}

TrackTags get_all_tags(const QString &path) { return get_all_tags_local(path_to_native(path)); }

TrackTags defaults_with_wav_length(const QByteArray &local_path) {
    TrackTags out = default_tags_local(local_path);
    if (ends_with_ci(local_path, ".wav") && is_regular_file(local_path)) out.duration = wav_header_length(local_path);
    return out;
}

}  // namespace dj
