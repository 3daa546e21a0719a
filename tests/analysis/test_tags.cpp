/*
 * Checks the track tag reader and the ADTS frame walker against real audio files and hand-built
 * bytes. One second of sine tone is encoded once into seven formats; tests copy a tone, write tags
 * into the copy with TagLib, call get_all_tags and compare title, artist, tempo and length with a
 * table row. WAV headers, ADTS frames and ID3v2 headers are put together byte by byte where a test
 * needs sizes or rates that an encoder would not write. The tones must exist before the other
 * tests run, and tests that change a file do so on a copy or on a file they wrote themselves.
 */
#include "support/native_names.h"
#include "support/run_command.h"
#include "support/test_env.h"

#include "analysis/adts.h"
#include "analysis/tags.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include <cstring>

using namespace dj;

namespace {

// A field to write, "KEY=value" or "KEY=first|second" for several values. In an MP3
// a four-capital key is a frame; any other key becomes a TXXX frame of that name.
using Fields = QStringList;

// The text passes through UTF-8 bytes, and the type has to be named: TagLib takes a std::string as
// Latin-1 by default, which would garble names such as "Zoë".
TagLib::String tl(const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

// Takes all that follows the first "=", so a value may itself hold one. The split keeps empty
// parts: "TIT2=" yields a list with one empty string, not an empty list, and the rows about empty
// titles depend on that.
TagLib::StringList values_of(const QString &field) {
    TagLib::StringList out;
    for (const QString &v : field.section(QLatin1Char('='), 1).split(QLatin1Char('|'))) out.append(tl(v));
    return out;
}

QString key_of(const QString &field) { return field.section(QLatin1Char('='), 0, 0); }

// Digits count as well as capitals, so "TPE1" is a frame. "fBPM" fails on its small letter and
// "ARTIST" on its length, and add_id3v2 turns both into TXXX frames.
bool is_frame_id(const QString &key) {
    static const QRegularExpression re(QStringLiteral("^[A-Z0-9]{4}$"));
    return re.match(key).hasMatch();
}

// Appends frames in the order of the fields without replacing any, so a row can place a TXXX title
// ahead of TIT2. addFrame hands each frame to the tag, which deletes it later; it must not be
// deleted here.
void add_id3v2(TagLib::ID3v2::Tag *tag, const Fields &fields) {
    using namespace TagLib::ID3v2;
    for (const QString &f : fields) {
        const QString key = key_of(f);
        if (is_frame_id(key)) {
            auto *frame = new TextIdentificationFrame(TagLib::ByteVector(key.toLatin1().constData()),
                                                      TagLib::String::UTF8);
            frame->setText(values_of(f));
            tag->addFrame(frame);
        } else {
            auto *frame = new UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(tl(key));
            frame->setText(values_of(f));
            tag->addFrame(frame);
        }
    }
}

// The last argument turns off replacing. With it on, "ARTIST=A|B" would end up holding only B, and
// the row about a second value would prove nothing.
void add_xiph(TagLib::Ogg::XiphComment *c, const Fields &fields) {
    for (const QString &f : fields)
        for (const TagLib::String &v : values_of(f)) c->addField(tl(key_of(f)), v, false);
}

// Writes the fields in the tag kind of the file's format. Special MP4/ASF forms:
// "tmpo=#128" stores an integer item; "ASF:Title=x" and "ASF:Author=x" set the
// fields of the ASF content description; "BIN:key" stores a binary attribute.
bool write_fields(const QString &path, const Fields &fields) {
    // TagLib opens files by their native byte name, so the path is encoded once here for every
    // branch.
    const QByteArray name = QFile::encodeName(path);
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    // The AAC tone is a bare ADTS stream, and its tags sit in an ID3v2 tag in front of the audio
    // just as in an MP3. The MPEG file class can therefore write both.
    if (ext == "mp3" || ext == "aac") {
        TagLib::MPEG::File f(name.constData());
        // Passing true creates the tag if there is none. On an untagged tone the call could
        // otherwise return a null pointer.
        add_id3v2(f.ID3v2Tag(true), fields);
        return f.save(TagLib::MPEG::File::ID3v2);
    }
    if (ext == "wav") {
        TagLib::RIFF::WAV::File f(name.constData());
        add_id3v2(f.ID3v2Tag(), fields);
        return f.save();
    }
    if (ext == "flac") {
        TagLib::FLAC::File f(name.constData());
        add_xiph(f.xiphComment(true), fields);
        return f.save();
    }
    if (ext == "ogg") {
        TagLib::Ogg::Vorbis::File f(name.constData());
        add_xiph(f.tag(), fields);
        return f.save();
    }
    if (ext == "m4a") {
        TagLib::MP4::File f(name.constData());
        for (const QString &field : fields) {
            const QString value = field.section(QLatin1Char('='), 1);
            // The "#" picks an integer item over a text one: "tmpo=#128" drops the mark and stores
            // the number 128. Text after the "#" that is not a number would be stored as 0.
            if (value.startsWith(QLatin1Char('#')))
                f.tag()->setItem(tl(key_of(field)), TagLib::MP4::Item(value.mid(1).toInt()));
            else
                f.tag()->setItem(tl(key_of(field)), TagLib::MP4::Item(values_of(field)));
        }
        return f.save();
    }
    // An ASF file keeps title and author in its content description, apart from the named
    // attributes. The key prefix chooses between the two places, so "ASF:Title=x" and "title=x"
    // end up in different ones.
    if (ext == "wma") {
        TagLib::ASF::File f(name.constData());
        for (const QString &field : fields) {
            const QString key = key_of(field);
            const QString value = field.section(QLatin1Char('='), 1);
            if (key == "ASF:Title") f.tag()->setTitle(tl(value));
            else if (key == "ASF:Author") f.tag()->setArtist(tl(value));
            else if (key.startsWith("BIN:"))
                f.tag()->setAttribute(tl(key.mid(4)), TagLib::ASF::Attribute(TagLib::ByteVector("\x01\x02", 2)));
            else f.tag()->setAttribute(tl(key), TagLib::ASF::Attribute(tl(value)));
        }
        return f.save();
    }
    // An extension without a branch gives false, so the QVERIFY around the call fails instead of
    // the test going on with an untagged file.
    return false;
}

using dj::test::run;

// Low byte first, as RIFF wants it: 44100 is 0xAC44 and comes out as 44 AC.
QByteArray le16(int v) {
    QByteArray b(2, 0);
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}
QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// A PCM WAV header written field by field, so a test can put in values no encoder would.
// fact_frames >= 0 adds a "fact" chunk with that frame count.
QByteArray wav_bytes(quint32 rate, quint32 byte_rate, int channels, int bits, int data_bytes,
                     int fact_frames = -1) {
    // These fields add up to 16 bytes, the size of a plain PCM format chunk. The block size
    // follows from channels and bits (1 channel of 16 bits gives 2), while rate and byte_rate are
    // taken as given and may contradict each other.
    QByteArray fmt = le16(1) + le16(channels) + le32(rate) + le32(byte_rate) +
                     le16(channels * bits / 8) + le16(bits);
    // One operand of the first plus must be a QByteArray, because two string literals cannot be
    // added.
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt;
    if (fact_frames >= 0) body += "fact" + le32(4) + le32(quint32(fact_frames));
    body += "data" + le32(quint32(data_bytes)) + QByteArray(data_bytes, '\x10');
    // The RIFF size counts everything after the size field itself. Without a fact chunk that is 36
    // bytes plus the data, so 8000 data bytes give 8036.
    return "RIFF" + le32(quint32(body.size())) + body;
}

// One ADTS frame: 7-byte header (no CRC) and a zero payload.
QByteArray adts_frame(int rate_index, int payload, int blocks = 1) {
    // The length field covers the header as well and has 13 bits spread over bytes 3 to 5, so
    // payload may be at most 8184. For a payload of 100 the length is 107: byte 3 gets 0, byte 4
    // gets 13, and the low three bits, 3, go to the top of byte 5, making it 0x7F.
    const int len = 7 + payload;
    QByteArray h(7, 0);
    h[0] = char(0xFF);
    h[1] = char(0xF1);                                   // MPEG-4, layer 0, no CRC
    h[2] = char((1 << 6) | (rate_index << 2) | 0);       // AAC LC
    h[3] = char((2 << 6) | ((len >> 11) & 0x03));        // two channels
    h[4] = char((len >> 3) & 0xFF);
    h[5] = char(((len & 0x07) << 5) | 0x1F);
    // The field holds the number of blocks less one, so blocks runs from 1 to 4. Each block stands
    // for 1024 samples, which makes a four-block frame last four times as long as a single one.
    h[6] = char(0xFC | ((blocks - 1) & 0x03));
    return h + QByteArray(payload, '\0');
}

// Writes the size in four bytes of seven bits each, which is how ID3v2 stores it, so body may go
// up to 0x0FFFFFFF. A body of 20 becomes 00 00 00 14. The size leaves out these ten header bytes,
// and the explicit length 6 is needed because the literal contains zero bytes.
QByteArray id3v2_header(quint32 body) {
    QByteArray h("ID3\x04\x00\x00", 6);
    h += char((body >> 21) & 0x7F);
    h += char((body >> 14) & 0x7F);
    h += char((body >> 7) & 0x7F);
    h += char(body & 0x7F);
    return h;
}

}  // namespace

// QtTest calls initTestCase first and each _data slot before the slot it feeds. The tests share
// dir_ and tone_: the tones are to be treated as read-only once made, and files in dir_ are kept
// apart only by their names. The folder goes away with the object.
class TestTags : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The index is the link to SUPPORTED_EXTENSIONS: copy_tone and lengths look up a format there
    // and use the same position here. A change of order in that list has to be followed in
    // initTestCase and in the tolerances of lengths_data.
    QString tone_[7];  // untagged 1 s tones, one per format, in SUPPORTED_EXTENSIONS order

    QString path(const QString &name) const { return dir_.filePath(name); }

    // A fresh copy of the tone of the given extension, under the given file name.
    QString copy_tone(const QString &ext, const QString &name) {
        // The listed extensions carry their dot while ext comes without one. An extension that is
        // not in the list gives an empty path.
        for (int i = 0; i < 7; ++i)
            if (QLatin1String(SUPPORTED_EXTENSIONS[i]) == "." + ext) {
                const QString out = path(name);
                // QFile::copy refuses to overwrite, and many rows ask for the same name, so the
                // file of the previous row has to go first. Otherwise its tags would leak into the
                // next row.
                QFile::remove(out);
                // Whatever permissions the copy came with, the owner can read and write it
                // afterwards, so write_fields is able to save into it.
                if (QFile::copy(tone_[i], out)) QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner);
                return out;
            }
        return {};
    }

    // A failed check in here leaves only this helper; the calling test is marked as failed but
    // continues. The file is closed when f goes out of scope, so the bytes are on disk before the
    // caller reads them.
    static void write_file(const QString &p, const QByteArray &data) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(data), data.size());
    }

private slots:
    // Needs sox and ffmpeg with the encoders used here. The WAV comes first because the other six
    // are encoded from it. If any step fails, QtTest does not run the test functions, so none of
    // them meets a missing tone.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString wav = path("tone.wav");
        QVERIFY(run("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "440"}));
        tone_[1] = wav;
        tone_[0] = path("tone.mp3");
        tone_[2] = path("tone.flac");
        tone_[3] = path("tone.ogg");
        tone_[4] = path("tone.m4a");
        tone_[5] = path("tone.aac");
        tone_[6] = path("tone.wma");
        QVERIFY(run("sox", {wav, tone_[0]}));
        QVERIFY(run("sox", {wav, tone_[2]}));
        QVERIFY(run("sox", {wav, tone_[3]}));
        // The -y lets ffmpeg overwrite without asking, since a question would have no one to
        // answer it. The input stands last here because the options added after it apply to the
        // output file.
        const QStringList ff = {"-loglevel", "error", "-y", "-i", wav};
        QVERIFY(run("ffmpeg", ff + QStringList{"-c:a", "aac", "-b:a", "48k", tone_[4]}));
        QVERIFY(run("ffmpeg", ff + QStringList{"-c:a", "aac", "-b:a", "48k", "-f", "adts", tone_[5]}));
        QVERIFY(run("ffmpeg", ff + QStringList{"-c:a", "wmav2", "-b:a", "48k", tone_[6]}));
    }

    // The loop covers every listed extension in both cases, so a format added to the list is
    // tested without a new row. The fixed rows pin down that only the part after the last dot
    // counts and that a bare "mp3" is a name, not an extension.
    void supported_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        for (const char *ext : SUPPORTED_EXTENSIONS) {
            QTest::addRow("lower %s", ext) << QString("a%1").arg(ext) << true;
            QTest::addRow("upper %s", ext) << QString("/x/B%1").arg(QString(ext).toUpper()) << true;
        }
        QTest::newRow("Valse.WAV") << "Valse.WAV" << true;
        QTest::newRow("song.Mp3") << "song.Mp3" << true;
        QTest::newRow("path with dots") << "/music/v1.2/Jive.final.FlAc" << true;
        QTest::newRow("notes.txt") << "notes.txt" << false;
        QTest::newRow("mix.mp3.bak") << "mix.mp3.bak" << false;
        QTest::newRow("no dot") << "mp3" << false;
        QTest::newRow("other m4") << "book.m4b" << false;
        QTest::newRow("opus") << "a.opus" << false;
        QTest::newRow("empty") << "" << false;
    }
    void supported_names() {
        QFETCH(QString, name);
        QFETCH(bool, expected);
        QCOMPARE(supported(name), expected);
    }

    void default_titles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("last dot only") << "/m/Jive.final.mp3" << "Jive.final";
        QTest::newRow("plain") << "Rumba.wav" << "Rumba";
        // The dot in the folder name must not be taken for the start of an extension, so the whole
        // of README stays.
        QTest::newRow("no extension") << "/m/dir.d/README" << "README";
        QTest::newRow("dot file") << ".hidden.mp3" << ".hidden";
        QTest::newRow("non-Latin") << "/m/Вальс №2.flac" << "Вальс №2";
    }
    // Besides the title, the defaults have to leave everything else blank: no artist, no tempo and
    // an absent length instead of a length of 0.
    void default_titles() {
        QFETCH(QString, file);
        QFETCH(QString, title);
        const TrackTags t = default_tags(file);
        QCOMPARE(t.title, title);
        QCOMPARE(t.artist, QString());
        QCOMPARE(t.bpm, QString());
        QVERIFY(!t.duration);
    }

    // Key order, empty values and tempo texts, each in the tag kind of its format.
    void tag_values_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("bpm");
        // Must match the name that tag_values gives to copy_tone. The inner dot also shows that
        // only the last extension is dropped.
        const QString def = "Tone.take2";  // the default title of the fixture name
        QTest::newRow("mp3 untagged") << "mp3" << Fields{} << def << "" << "";
        QTest::newRow("mp3 frames") << "mp3" << Fields{"TIT2=Rumba", "TPE1=Ann", "TBPM=104"}
                                    << "Rumba" << "Ann" << "104";
        // The TXXX frame is written first and still loses: the key decides, not the position in
        // the file.
        QTest::newRow("mp3 TIT2 before title") << "mp3" << Fields{"title=Other", "TIT2=Rumba"}
                                               << "Rumba" << "" << "";
        QTest::newRow("mp3 TXXX title alone") << "mp3" << Fields{"title=Samba", "ARTIST=Bob"}
                                              << "Samba" << "Bob" << "";
        // A key that is present but empty ends the search. The title becomes "", not "Other" from
        // the next key and not the default from the file name.
        QTest::newRow("mp3 empty TIT2 wins") << "mp3" << Fields{"TIT2=", "title=Other", "TPE1=Ann"}
                                             << "" << "Ann" << "";
        QTest::newRow("mp3 empty TPE1") << "mp3" << Fields{"TIT2=Jive", "TPE1="} << "Jive" << "" << "";
        // The tempo is cut at the first dot, not rounded: 128.6 gives 128. By the same rule ".5"
        // leaves nothing, "1.2.3" leaves 1, and "120,5" and "fast" stay whole because they have no
        // dot.
        QTest::newRow("mp3 128.6") << "mp3" << Fields{"TBPM=128.6"} << def << "" << "128";
        QTest::newRow("mp3 128.00") << "mp3" << Fields{"TBPM=128.00"} << def << "" << "128";
        QTest::newRow("mp3 0.5") << "mp3" << Fields{"TBPM=0.5"} << def << "" << "0";
        QTest::newRow("mp3 .5") << "mp3" << Fields{"TBPM=.5"} << def << "" << "";
        QTest::newRow("mp3 120,5 kept") << "mp3" << Fields{"TBPM=120,5"} << def << "" << "120,5";
        QTest::newRow("mp3 first dot cuts") << "mp3" << Fields{"TBPM=1.2.3"} << def << "" << "1";
        QTest::newRow("mp3 not a number kept") << "mp3" << Fields{"TBPM=fast"} << def << "" << "fast";
        // This row and the next fix the order of the tempo keys: TBPM beats TXXX bpm, which beats
        // TXXX BPM. In both, the loser is written first, so a reader that simply took the first
        // match in the file would fail.
        QTest::newRow("mp3 TBPM before TXXX bpm") << "mp3" << Fields{"bpm=90", "TBPM=100"} << def << "" << "100";
        QTest::newRow("mp3 TXXX bpm before BPM") << "mp3" << Fields{"BPM=80", "bpm=90"} << def << "" << "90";
        QTest::newRow("mp3 TXXX fBPM last") << "mp3" << Fields{"fBPM=174.9"} << def << "" << "174";
        QTest::newRow("mp3 other TXXX ignored") << "mp3" << Fields{"TEMPO=99", "name=x"} << def << "" << "";

        QTest::newRow("flac comments") << "flac" << Fields{"TITLE=Tango", "ARTIST=Ann", "BPM=120.5"}
                                       << "Tango" << "Ann" << "120";
        // Names in Vorbis comments do not depend on case, so small letters must give the same
        // result as capitals.
        QTest::newRow("flac lower-case names") << "flac" << Fields{"title=Tango", "artist=Ann", "bpm=33"}
                                               << "Tango" << "Ann" << "33";
        QTest::newRow("flac TBPM comment first") << "flac" << Fields{"BPM=90", "TBPM=100"} << def << "" << "100";
        QTest::newRow("flac fBPM") << "flac" << Fields{"FBPM=88.8"} << def << "" << "88";
        QTest::newRow("ogg comments") << "ogg" << Fields{"TITLE=Quick Step", "ARTIST=Zoë", "BPM=.5"}
                                      << "Quick Step" << "Zoë" << "";
        QTest::newRow("ogg second value ignored") << "ogg" << Fields{"ARTIST=A|B"} << def << "A" << "";

        QTest::newRow("m4a items") << "m4a" << Fields{"\u00a9nam=Jive", "\u00a9ART=Ann"} << "Jive" << "Ann" << "";
        // The item is stored as an integer under its own key. The reader is expected to pass it
        // over, so the tempo stays empty although the file has one.
        QTest::newRow("m4a tempo item not read") << "m4a" << Fields{"tmpo=#128"} << def << "" << "";
        QTest::newRow("m4a empty title") << "m4a" << Fields{"\u00a9nam=", "\u00a9ART=Ann"} << "" << "Ann" << "";

        QTest::newRow("wma title and author not read")
            << "wma" << Fields{"ASF:Title=Valse", "ASF:Author=Ann"} << def << "" << "";
        QTest::newRow("wma attribute named BPM") << "wma" << Fields{"BPM=101.7"} << def << "" << "101";
        // A binary title is not merely skipped. Reading stops there, so the artist and tempo
        // behind it keep their defaults too, while tag_values still expects the length.
        QTest::newRow("wma unreadable title ends the step")
            << "wma" << Fields{"BIN:title", "artist=Ann", "BPM=99"} << def << "" << "";

        QTest::newRow("wav id3 chunk") << "wav" << Fields{"TIT2=Slow Fox", "TPE1=Ann", "TBPM=29.9"}
                                       << "Slow Fox" << "Ann" << "29";
        QTest::newRow("aac id3 tag") << "aac" << Fields{"TIT2=Samba", "TPE1=Bob", "TBPM=100.2"}
                                     << "Samba" << "Bob" << "100";
    }
    void tag_values() {
        QFETCH(QString, ext);
        QFETCH(Fields, fields);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, bpm);
        const QString file = copy_tone(ext, "Tone.take2." + ext);
        QVERIFY(!file.isEmpty());
        // Writing an empty list would still save the file and could add an empty tag. The untagged
        // row needs the tone exactly as it was encoded.
        if (!fields.isEmpty()) QVERIFY(write_fields(file, fields));
        const TrackTags t = get_all_tags(file);
        QCOMPARE(t.title, title);
        QCOMPARE(t.artist, artist);
        QCOMPARE(t.bpm, bpm);
        // The length comes first in the step, so even a broken title leaves it in place.
        QVERIFY(t.duration);
        QVERIFY2(std::abs(*t.duration - 1.0) < 0.1, qPrintable(QString::number(*t.duration)));
    }

    // Every format's length, against the 1 s tone; encoders add a little padding.
    void lengths_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("tolerance");
        // In seconds and in the order of SUPPORTED_EXTENSIONS. WAV, FLAC and Ogg must match to
        // half a millisecond; the other four are allowed 0.05 or 0.06 for padding.
        const double tol[7] = {0.06, 0.0005, 0.0005, 0.0005, 0.05, 0.05, 0.06};
        // The + 1 steps over the leading dot, so the row is called "mp3" and not ".mp3".
        for (int i = 0; i < 7; ++i) QTest::addRow("%s", SUPPORTED_EXTENSIONS[i] + 1) << i << tol[i];
    }
    void lengths() {
        QFETCH(int, format);
        QFETCH(double, tolerance);
        const TrackTags t = get_all_tags(tone_[format]);
        QCOMPARE(t.title, QString("tone"));
        QVERIFY(t.duration);
        QVERIFY2(std::abs(*t.duration - 1.0) <= tolerance, qPrintable(QString::number(*t.duration, 'f', 4)));
    }

    // WAV lengths: header first, the tag reader second, nothing when neither knows.
    void wav_headers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("duration");  // < 0: absent
        // 8000 data bytes at 2 bytes a frame are 4000 frames, and at 8000 frames a second they
        // last 0.5 s.
        QTest::newRow("plain") << wav_bytes(8000, 16000, 1, 16, 8000) << 0.5;
        QTest::newRow("rate 0, byte rate known")
            << wav_bytes(0, 16000, 1, 16, 4000) << 0.25;  // 4000 bytes at 16000 bytes/s
        QTest::newRow("rate 0, nothing known") << wav_bytes(0, 0, 1, 16, 4000) << -1.0;
        // Here 0.0 is a real answer, since the header is intact and holds no audio. It must not be
        // confused with the absent length of the row above.
        QTest::newRow("no frames") << wav_bytes(8000, 16000, 1, 16, 0) << 0.0;
        // TagLib rounds to the millisecond (0.023); the header gives frames over rate exactly.
        QTest::newRow("exact frames over rate") << wav_bytes(44100, 88200, 1, 16, 2000) << 1000.0 / 44100;
        // The extra chunk sits between the format and the data, so the reader has to step over it.
        // 16000 bytes are 8000 frames, or 1.0 s.
        QTest::newRow("with a fact chunk") << wav_bytes(8000, 16000, 1, 16, 16000, 8000) << 1.0;
        QTest::newRow("not a wav") << QByteArray("RIFF....AVI LIST") << -1.0;
    }
    void wav_headers() {
        QFETCH(QByteArray, bytes);
        QFETCH(double, duration);
        const QString file = path("hand.wav");
        write_file(file, bytes);
        const TrackTags t = get_all_tags(file);
        QCOMPARE(t.title, QString("hand"));
        if (duration < 0) {
            QVERIFY2(!t.duration, qPrintable(QString::number(t.duration.value_or(-1))));
        } else {
            QVERIFY(t.duration);
            // The limit is tight on purpose: 1000 / 44100 is about 0.022676, and the value rounded
            // to 0.023 would be off by 0.0003 and fail.
            QVERIFY2(std::abs(*t.duration - duration) < 1e-9, qPrintable(QString::number(*t.duration, 'g', 12)));
        }
    }

    // A stream length of 0 from the tag reader is no length; the tags still count.
    void zero_stream_length() {
        const QString file = copy_tone("flac", "unknown_length.flac");
        QVERIFY(write_fields(file, {"TITLE=Paso"}));
        // Without this check a missing length at the end could come from a bad copy instead of the
        // bytes changed below.
        QVERIFY(get_all_tags(file).duration);  // the intact file does have a length
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // 42 bytes hold the 4-byte magic, the 4-byte block header and the 34 bytes of STREAMINFO.
        // The high half of byte 21 belongs to the sample size and has to survive, which is why
        // only its low nibble is cleared.
        QByteArray head = f.read(42);
        QCOMPARE(head.left(4), QByteArray("fLaC"));
        // STREAMINFO's 36-bit total sample count: low nibble of byte 21, bytes 22..25.
        head[21] = char(head[21] & 0xF0);
        for (int i = 22; i < 26; ++i) head[i] = 0;
        // The read moved the position to 42, so the patched bytes would otherwise land behind the
        // header. The file must also be closed before the next read, or the change could still sit
        // in the buffer.
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(head), head.size());
        f.close();
        const TrackTags t = get_all_tags(file);
        QCOMPARE(t.title, QString("Paso"));
        QVERIFY(!t.duration);
    }

    // Files that are not what their name says, or not files at all: defaults, no crash.
    void bad_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // "<dir>" makes a folder, "<fifo>" a pipe
        QTest::newRow("text as mp3") << "notes.mp3" << QByteArray("hello, this is not audio\n");
        QTest::newRow("empty mp3") << "empty.mp3" << QByteArray();
        QTest::newRow("empty wav") << "empty.wav" << QByteArray();
        QTest::newRow("empty flac") << "empty.flac" << QByteArray();
        QTest::newRow("empty m4a") << "empty.m4a" << QByteArray();
        QTest::newRow("empty aac") << "empty.aac" << QByteArray();
        QTest::newRow("empty wma") << "empty.wma" << QByteArray();
        // The block header promises 0x22, or 34, bytes of STREAMINFO and the file ends right
        // there. The length 8 is spelled out because the literal contains zero bytes.
        QTest::newRow("flac magic only") << "magic.flac" << QByteArray("fLaC\x00\x00\x00\x22", 8);
        QTest::newRow("zeros as ogg") << "zeros.ogg" << QByteArray(5000, '\0');
        QTest::newRow("0xFF noise as aac") << "noise.aac" << QByteArray(5000, '\xFF');
        // The tag claims some 256 MB while the file has 110 bytes, so the size cannot be used for
        // a seek or a buffer without checking it against the file.
        QTest::newRow("ID3 header past the end")
            << "huge_id3.aac" << id3v2_header(0x0FFFFFFF) + QByteArray(100, '\x11');
        QTest::newRow("folder named x.mp3") << "x.mp3" << QByteArray("<dir>");
        QTest::newRow("pipe named y.wav") << "y.wav" << QByteArray("<fifo>");
    }
    void bad_files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString file = path("bad/" + name);
        QDir().mkpath(path("bad"));
        // The two markers are never written as content; they choose what kind of object is created
        // at the path.
        if (bytes == "<dir>") {
            QVERIFY(QDir().mkpath(file));
        } else if (bytes == "<fifo>") {
            // Opening a pipe for reading would wait for a writer that never comes.
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        } else {
            write_file(file, bytes);
        }
        // Compares the whole record, so a stray length or artist fails the row just as a wrong
        // title does.
        QCOMPARE(get_all_tags(file), default_tags(file));
    }

    // Cut-off files keep their defaults for whatever could not be read; the length
    // that remains readable is that of the part that is left.
    void truncated_files_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("keep");  // bytes kept
        QTest::addColumn<bool>("title_read");
        // 20 bytes are the tag header of 10 and the first frame's header of 10, so the cut comes
        // before any text. FLAC at 30 ends inside its 42 bytes of magic and STREAMINFO, and WAV at
        // 30 ends inside the format chunk.
        QTest::newRow("mp3 inside the tag") << "mp3" << 20 << false;
        QTest::newRow("mp3 after the tag") << "mp3" << 3000 << true;
        QTest::newRow("flac inside STREAMINFO") << "flac" << 30 << false;
        QTest::newRow("m4a first atoms") << "m4a" << 200 << false;
        QTest::newRow("ogg first page") << "ogg" << 100 << false;
        QTest::newRow("wma header") << "wma" << 300 << false;
        QTest::newRow("wav header") << "wav" << 30 << false;
        QTest::newRow("aac half") << "aac" << 4000 << true;
    }
    void truncated_files() {
        QFETCH(QString, ext);
        QFETCH(int, keep);
        QFETCH(bool, title_read);
        const QString file = copy_tone(ext, "cut." + ext);
        // Each format gets the title under a key its reader looks at. For WMA that is an attribute
        // named "title", because the title of the content description is not read.
        Fields fields = ext == "m4a" ? Fields{"\u00a9nam=Whole"}
                        : ext == "wma" ? Fields{"title=Whole"}
                        : (ext == "flac" || ext == "ogg") ? Fields{"TITLE=Whole"}
                                                          : Fields{"TIT2=Whole"};
        QVERIFY(write_fields(file, fields));
        // Reading the whole file first proves that the title was there, so a default after the cut
        // is due to the cut.
        QCOMPARE(get_all_tags(file).title, QString("Whole"));
        QVERIFY(QFile::resize(file, keep));
        const TrackTags t = get_all_tags(file);
        QCOMPARE(t.title, title_read ? QString("Whole") : QString("cut"));
        // A cut file may have a length or none, and both pass. If there is one it must be
        // plausible: not negative and not clearly above the original second.
        if (t.duration) QVERIFY2(*t.duration >= 0 && *t.duration < 1.1, qPrintable(QString::number(*t.duration)));
        if (ext == "aac") {
            QVERIFY(t.duration);  // the frames before the cut still count
            QVERIFY(*t.duration > 0.1 && *t.duration < 0.9);
        }
    }

    void unreadable_file() {
        const QString file = copy_tone("mp3", "locked.mp3");
        QVERIFY(write_fields(file, {"TIT2=Secret"}));
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
        // Root can read a file whatever its mode, and the test would then fail for no good reason.
        // The mode is put back before the skip, because QSKIP leaves the function at once.
        if (::access(QFile::encodeName(file).constData(), R_OK) == 0) {
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            QSKIP("permissions do not stop this user (root) from reading");
        }
        const TrackTags t = get_all_tags(file);
        // Comes before the comparison because a failed QCOMPARE returns immediately and would
        // leave the file locked.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(t, default_tags(file));
    }

    // The names mix quotes, several scripts, a line break and printf-style marks. Both the path
    // handling and the default title must carry them unchanged.
    void awkward_names_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces and quotes") << "Danse 'Ça' \"va\" ! .mp3";
        QTest::newRow("Cyrillic") << "Вальс Танго.flac";
        QTest::newRow("CJK and symbols") << "舞曲 №1 ♫.ogg";
        QTest::newRow("emoji") << "💃 Cha-Cha-Cha.m4a";
        QTest::newRow("newline") << "line\nbreak.mp3";
        QTest::newRow("backslash and percent") << "a\\b %s %n.wav";
    }
    void awkward_names() {
        QFETCH(QString, name);
        const QString ext = name.section(QLatin1Char('.'), -1);
        const QString file = copy_tone(ext, name);
        QVERIFY(QFileInfo::exists(file));
        // Untagged first: the title is the name itself, minus its extension.
        TrackTags t = get_all_tags(file);
        QCOMPARE(t.title, name.left(name.lastIndexOf('.')));
        QVERIFY(t.duration);
        // The rows use mp3, wav, flac, ogg and m4a, so TIT2 as the last choice serves the two
        // formats that hold ID3v2 tags.
        const Fields fields = ext == "m4a" ? Fields{"\u00a9nam=Ünïcödé ☺"}
                              : (ext == "flac" || ext == "ogg") ? Fields{"TITLE=Ünïcödé ☺"}
                                                                : Fields{"TIT2=Ünïcödé ☺"};
        QVERIFY(write_fields(file, fields));
        t = get_all_tags(file);
        QCOMPARE(t.title, QString("Ünïcödé ☺"));
    }

    // A name that is not valid UTF-8 cannot be held by QString; the byte form reads it.
    void name_not_utf8() {
        const QByteArray dir = QFile::encodeName(dir_.path());
        const QByteArray raw = dir + "/Valse \xff\xfe lente.mp3";
        QFile src(copy_tone("mp3", "latin1_source.mp3"));
        QVERIFY(write_fields(src.fileName(), {"TIT2=Valse", "TBPM=87.5"}));
        // The target name exists only as bytes, so the system call is used; a QString could not
        // carry 0xFF and 0xFE to the file system.
        QVERIFY(::rename(QFile::encodeName(src.fileName()).constData(), raw.constData()) == 0);
        const TrackTags t = get_all_tags_local(raw);
        QCOMPARE(t.title, QString("Valse"));
        QCOMPARE(t.bpm, QString("87"));
        QVERIFY(t.duration);
        // Untagged, the title falls back to the name, with the bad bytes made visible.
        const QByteArray bare = dir + "/\xe9t\xe9.wav";
        QVERIFY(QFile::copy(tone_[1], dir_.filePath("plain.wav")));
        QVERIFY(::rename(QFile::encodeName(dir_.filePath("plain.wav")).constData(), bare.constData()) == 0);
        const TrackTags u = get_all_tags_local(bare);
        // Qt cannot list these names, so QTemporaryDir would leave them behind.
        ::unlink(raw.constData());
        ::unlink(bare.constData());
        // Each of the two bad bytes turns into one U+FFFD, and the "t" between them stays.
        QCOMPARE(u.title, QString("\ufffdt\ufffd"));
        QVERIFY(u.duration);
        QCOMPARE(*u.duration, 1.0);
    }

    // A path that holds a name's stray bytes reads like any other: tags, length, and
    // for an untagged file the name with those bytes shown as U+FFFD.
    void names_keep_their_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // The namespace has to be written out because this class has a slot of the same name,
        // which would be found first.
        for (const auto &c : dj::test::awkward_names()) QTest::newRow(c.tag) << c.bytes << c.shown;
    }
    void names_keep_their_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        dj::test::ByteNamedDir dir;
        QVERIFY(dir.valid());
        DJ_NEED_BYTE_NAMES(dir);
        for (const QString ext : {"mp3", "flac", "wav"}) {
            const QString src = copy_tone(ext, "source." + ext);
            // The WAV stays untagged so that one of the three formats tests the title taken from
            // the file name, while the others test tags read through such a path.
            const bool tagged = ext != "wav";
            if (tagged) QVERIFY(write_fields(src, ext == "mp3" ? Fields{"TIT2=Valse", "TBPM=87.5"}
                                                               : Fields{"TITLE=Valse", "BPM=87.5"}));
            const QByteArray raw = dir.native(bytes + "." + ext.toLatin1());
            // rename works only within one file system, so the temporary folder and the byte-named
            // one have to share it.
            QVERIFY(::rename(path_to_native(src).constData(), raw.constData()) == 0);
            const QString p = path_from_native(raw);
            const TrackTags t = get_all_tags(p);
            QVERIFY2(t.duration && std::abs(*t.duration - 1.0) < 0.1, qPrintable(ext));
            QCOMPARE(t.title, tagged ? QStringLiteral("Valse") : shown);
            QCOMPARE(t.bpm, tagged ? QStringLiteral("87") : QString());
            // The QString form and the byte form must agree on the whole record, not just on the
            // fields checked above.
            QCOMPARE(t, get_all_tags_local(raw));
            QCOMPARE(default_tags(p).title, shown);
        }
    }

    void adts_walk_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qulonglong>("frames");  // 0: nothing found
        QTest::addColumn<double>("seconds");
        const double f44 = 1024.0 / 44100;
        QByteArray ten;
        // Payloads grow from 100 to 109, so frames are 107 to 116 bytes long. A walker that
        // assumed a fixed size would lose its place after the first frame.
        for (int i = 0; i < 10; ++i) ten += adts_frame(4, 100 + i);
        QTest::newRow("ten frames") << ten << 10ull << 10 * f44;
        QTest::newRow("one frame alone") << adts_frame(3, 50) << 1ull << 1024.0 / 48000;
        // Two frames of four blocks count as 2 frames but last as long as 8 blocks, so frames and
        // seconds have to be tallied separately.
        QTest::newRow("four blocks a frame") << adts_frame(4, 300, 4) + adts_frame(4, 300, 4) << 2ull
                                             << 8 * f44;
        QTest::newRow("after ID3v2") << id3v2_header(20) + QByteArray(20, 'x') + ten << 10ull << 10 * f44;
        QTest::newRow("two ID3v2 tags") << id3v2_header(5) + QByteArray(5, 'x') + id3v2_header(0) + ten
                                        << 10ull << 10 * f44;
        // The tenth frame lacks its last 3 bytes and is not counted, though its header is
        // complete.
        QTest::newRow("last frame cut") << ten.left(ten.size() - 3) << 9ull << 9 * f44;
        // The walker has to find its way again after 333 foreign bytes, and the gap adds neither
        // frames nor time.
        QTest::newRow("garbage in the middle")
            << ten + QByteArray(333, '\x5A') + ten << 20ull << 20 * f44;
        QTest::newRow("trailing ID3v1") << ten + "TAG" + QByteArray(125, ' ') << 10ull << 10 * f44;
        QTest::newRow("junk before the first frame") << QByteArray(77, '\x01') + ten << 10ull << 10 * f44;
        // Time is summed frame by frame at each frame's own rate: 1024 / 44100 plus 1024 / 8000 is
        // about 0.1512 s. Applying the first rate to both would give 0.0464.
        QTest::newRow("rates per frame") << adts_frame(4, 10) + adts_frame(11, 10) << 2ull
                                         << f44 + 1024.0 / 8000;
        QTest::newRow("empty") << QByteArray() << 0ull << 0.0;
        QTest::newRow("ID3 only") << id3v2_header(4) + "abcd" << 0ull << 0.0;
        // Good frames do follow the header, but they lie inside the size the tag claims, so none
        // of them counts.
        QTest::newRow("ID3 size past the end") << id3v2_header(0x0FFFFFFF) + ten << 0ull << 0.0;
        QTest::newRow("0xFF noise") << QByteArray(4096, '\xFF') << 0ull << 0.0;
        QByteArray bad_rate = ten;
        // Clears the four bits of the rate index and puts in 13, which has no rate. The row keeps
        // only the first 107 bytes, exactly one frame, because the walker could otherwise pick up
        // the valid frames behind it.
        bad_rate[2] = char((bad_rate[2] & ~0x3C) | (13 << 2));
        QTest::newRow("reserved rate index alone") << bad_rate.left(107) << 0ull << 0.0;
        // The two top length bits in byte 3 are already 0 for so short a frame, so bytes 4 and 5
        // are enough to set the length to 5.
        QByteArray short_len = adts_frame(4, 0);
        short_len[4] = 0;
        short_len[5] = char(0x1F | (5 << 5));  // length 5: shorter than its header
        QTest::newRow("frame shorter than header") << short_len + short_len << 0ull << 0.0;
        QByteArray mp3_like = ten;
        mp3_like[1] = char(0xFB);  // layer bits set: an MPEG audio frame, not ADTS
        QTest::newRow("MPEG layer 3 header") << mp3_like.left(107) << 0ull << 0.0;
    }
    void adts_walk() {
        QFETCH(QByteArray, bytes);
        QFETCH(qulonglong, frames);
        QFETCH(double, seconds);
        // The same bytes go through the in-memory and the on-disk scan, and both have to give the
        // same result. For 0 frames both must return nothing at all, not a result filled with
        // zeros.
        const auto mem = scan_adts_bytes(bytes);
        const QString file = path("walk.bin");
        write_file(file, bytes);
        const auto disk = scan_adts(QFile::encodeName(file));
        if (frames == 0) {
            QVERIFY(!mem);
            QVERIFY(!disk);
            return;
        }
        QVERIFY(mem);
        QVERIFY(disk);
        QCOMPARE(mem->frames, frames);
        QCOMPARE(disk->frames, frames);
        QVERIFY(std::abs(mem->seconds - seconds) < 1e-9);
        QVERIFY(std::abs(disk->seconds - seconds) < 1e-9);
    }

    // Larger than one read block of the walker, so the window has to move.
    void adts_walk_long_stream() {
        QByteArray bytes;
        // Payloads run from 200 to 699 and blocks from 1 to 4, which makes 1369500 bytes in all.
        // The uneven sizes let frames fall across the edges of the read window at changing
        // offsets.
        for (int i = 0; i < 3000; ++i) bytes += adts_frame(4, 200 + (i * 37) % 500, 1 + i % 4);
        double expected = 0;
        for (int i = 0; i < 3000; ++i) expected += 1024.0 * (1 + i % 4) / 44100;
        const QString file = path("long.aac");
        write_file(file, bytes);
        const auto scan = scan_adts(QFile::encodeName(file));
        QVERIFY(scan);
        QCOMPARE(scan->frames, 3000ull);
        // The limit is wider than in adts_walk because 3000 additions build up rounding error. The
        // total is about 174.15 s.
        QVERIFY(std::abs(scan->seconds - expected) < 1e-6);
        QVERIFY(std::abs(get_all_tags(file).duration.value_or(-1) - expected) < 1e-6);
    }

    // Readers share nothing, so many threads may read at once and agree with one.
    void concurrent_reads() {
        const QString file = copy_tone("flac", "shared.flac");
        QVERIFY(write_fields(file, {"TITLE=Shared", "ARTIST=Many", "BPM=60.1"}));
        const QString mp3 = copy_tone("mp3", "shared.mp3");
        QVERIFY(write_fields(mp3, {"TIT2=Shared", "TPE1=Many", "TBPM=60"}));
        // Read on one thread before the others start, so these results are the yardstick for all
        // of them.
        const TrackTags want_flac = get_all_tags(file), want_mp3 = get_all_tags(mp3);
        // The threads only count mismatches, and the check itself is made on the test's own thread
        // after the join. A QCOMPARE inside the lambda would merely return from the lambda.
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < 8; ++k)
            threads.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    if (get_all_tags(file) != want_flac) ++mismatches;
                    if (get_all_tags(mp3) != want_mp3) ++mismatches;
                }
            });
        // The threads hold references to locals of this function, so they must all have ended
        // before the count is read and before the function returns.
        for (auto &t : threads) t.join();
        QCOMPARE(mismatches.load(), 0);
        QCOMPARE(want_flac.bpm, QString("60"));
    }
};

// The moc file is included at the end because the Q_OBJECT class is defined in this source file
// and not in a header; without it the class would lack its meta-object code and fail to link.
DJ_TEST_MAIN(TestTags)
#include "test_tags.moc"
