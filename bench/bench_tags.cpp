// Tag reading per file: through the helpers, set up as the tag worker sets them up,
// against plainly reading the bytes the tag reader reads (the first 64 KiB of an MP3 or
// a FLAC; the whole of a raw ADTS file, whose length is walked), side by side in one run
// with a warm cache; in-process reading beside them. Then the tag worker itself, from
// its start (helpers included) to its last result. Run: bench_tags [files per kind]
// (default 1500).
#include "analysis/tag_client.h"
#include "analysis/tags.h"
#include "library/meta_loader.h"
#include "support/run_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>

using namespace dj;

namespace {

using dj::test::run;

// Goes through UTF-8 and names that encoding, because TagLib takes a std::string as Latin-1 unless
// told otherwise.
TagLib::String tl(const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

// Writes title, artist and tempo into a file in place. The extension alone picks the format:
// anything that does not end in .mp3 is opened as FLAC. The ADTS sample does not pass through
// here, since ffmpeg tags it while encoding.
void tag(const QString &path, const QString &title, int bpm) {
    const QByteArray name = QFile::encodeName(path);
    if (path.endsWith(".mp3")) {
        TagLib::MPEG::File f(name.constData());
        // Passing true creates the ID3v2 tag when the file has none, so the later calls without it
        // get that same tag and not a null pointer.
        f.ID3v2Tag(true)->setTitle(tl(title));
        f.ID3v2Tag()->setArtist(tl("Orchestra " + title));
        auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        tempo->setText(TagLib::String::number(bpm));
        // The tag takes ownership of the frame and deletes it, so it must not be deleted here.
        f.ID3v2Tag()->addFrame(tempo);
        f.save(TagLib::MPEG::File::ID3v2);
    } else {
        TagLib::FLAC::File f(name.constData());
        TagLib::Ogg::XiphComment *c = f.xiphComment(true);
        c->addField("TITLE", tl(title));
        c->addField("ARTIST", tl("Orchestra " + title));
        c->addField("BPM", TagLib::String::number(bpm));
        f.save();
    }
}

// Best of three passes over all files, in microseconds a file.
double us_per_file(const QStringList &files, const std::function<void()> &pass) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        pass();
        best = std::min(best, double(t.nsecsElapsed()) / 1e3 / double(files.size()));
    }
    return best;
}

// Reads at most the given number of bytes, or the whole file when that number is 0. A file that
// does not open gives an empty array, with no error reported.
QByteArray read_plain(const QString &f, qint64 bytes) {
    QFile in(f);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return bytes > 0 ? in.read(bytes) : in.readAll();
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // A count below 2 is raised to 2, and so is an argument that is not a number, which atoi turns
    // into 0.
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 1500;
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    // The order matters: the WAV is made first and the three others are encoded from it. The chain
    // stops at the first command that fails.
    if (!run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440"}) ||
        !run("sox", {wav, dir.filePath("a.mp3")}) || !run("sox", {wav, dir.filePath("b.flac")}) ||
        !run("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", "-write_id3v2", "1",
                        "-metadata", "title=Rumba", "-metadata", "artist=Orchestra", "-f", "adts", dir.filePath("c.aac")})) {
        std::fprintf(stderr, "sox or ffmpeg failed\n");
        return 1;
    }
    // These titles must begin with the prefixes in the kinds table below, or the title counts come
    // out as zero.
    tag(dir.filePath("a.mp3"), "Cha-Cha-Cha", 128);
    tag(dir.filePath("b.flac"), "Valse Lente", 87);

    struct Kind {
        const char *name, *ext, *title;
        qint64 plain_bytes;  // 0: the whole file
        QStringList files;
        // The same paths already encoded for the file system, so the timed passes do not pay for
        // the conversion.
        QList<QByteArray> local;
    };
    Kind kinds[] = {{"MP3", "mp3", "Cha", 64 * 1024, {}, {}},
                    {"FLAC", "flac", "Valse", 64 * 1024, {}, {}},
                    {"ADTS", "aac", "Rumba", 0, {}, {}}};
    // In the same order as the kinds, since one index serves both arrays.
    const QString sources[] = {dir.filePath("a.mp3"), dir.filePath("b.flac"), dir.filePath("c.aac")};
    // The folder must exist before the copies, because QFile::copy does not create it.
    QDir().mkpath(dir.filePath("lib"));
    QStringList all;
    qint64 bytes = 0;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < count; ++i) {
            // The number is unique across the kinds: i = 2 with k = 1 gives "00007 track.flac".
            const QString out = dir.filePath(QString("lib/%1 track.%2").arg(i * 3 + k, 5, 10, QChar('0')).arg(kinds[k].ext));
            QFile::copy(sources[k], out);
            kinds[k].files.append(out);
            kinds[k].local.append(QFile::encodeName(out));
            all.append(out);
        }
        for (const QString &f : kinds[k].files) bytes += read_plain(f, 0).size();  // warm the page cache
    }
    TagReaderSettings settings;  // as the tag worker has them
    std::printf("%d files of each kind (2 s each, %.1f MiB in all), warm cache; %d cores, %d helpers at low priority\n",
                count, double(bytes) / 1048576.0, QThread::idealThreadCount(), settings.helpers);

    TagClient client;
    configure_client(client, settings);
    // One untimed read, so that whatever the client does only on its first request stays out of
    // the figures for MP3.
    client.read_many_local({kinds[0].local.first()}, [](qsizetype, const TrackTags &) { return true; });
    for (Kind &k : kinds) {
        QByteArray sink;
        const double plain = us_per_file(k.files, [&] {
            for (const QString &f : k.files) sink = read_plain(f, k.plain_bytes);
        });
        int titled = 0;
        const double in_process = us_per_file(k.files, [&] {
            // Set back in each pass, so the printed count is that of the last pass and not the sum
            // of three.
            titled = 0;
            for (const QByteArray &f : k.local) titled += get_all_tags_local(f).title.startsWith(k.title) ? 1 : 0;
        });
        int through = 0, lengths = 0;
        const double helpers = us_per_file(k.files, [&] {
            through = lengths = 0;
            client.read_many_local(k.local, [&](qsizetype, const TrackTags &t) {
                through += t.title.startsWith(k.title) ? 1 : 0;
                lengths += t.duration ? 1 : 0;
                return true;
            });
        });
        std::printf("%-4s  plain read (%s) %6.1f us a file; in-process %6.1f us (%.2f x); through the helpers %6.1f us "
                    "(%.2f x, goal <= 2 x)   [titles %d in-process, %d through the helpers, %d lengths]\n",
                    k.name, k.plain_bytes ? "first 64 KiB" : "whole file", plain, in_process, in_process / plain, helpers,
                    helpers / plain, titled, through, lengths);
    }
    std::printf("(helper restarts: %d)\n", client.restarts());

    // The tag worker as a folder load runs it: its own client, its helpers started afresh.
    std::vector<TrackPtr> entries;
    for (const QString &f : all) entries.push_back(TrackEntry::make_file(f, QFileInfo(f).completeBaseName()));
    QByteArray sink;
    const double plain_all = us_per_file(all, [&] {
        for (int i = 0; i < all.size(); ++i) sink = read_plain(all[i], i % 3 == 2 ? 0 : 64 * 1024);
    });
    int results = 0;
    // Each pass builds its own pool, so the start-up cost is part of all three timings. The
    // callbacks refer to locals of the pass, so the wait has to come before those go out of scope.
    const double worker = us_per_file(all, [&] {
        MetaLoaderPool pool;
        results = 0;
        std::atomic<bool> done{false};
        MetaSink s;
        s.result = [&](quint64, const TrackPtr &, const TrackTags &, bool) { ++results; };
        s.finished = [&](quint64) { done = true; };
        pool.start(MetaJob::of(1, std::make_shared<std::atomic<bool>>(false), entries), s);
        pool.wait_all(600000);
    });
    std::printf("tag worker over all %lld files, helpers' start included: %.1f us a file against a plain read of %.1f us "
                "(%.2f x, goal <= 2 x)   [%d results]\n",
                (long long)all.size(), worker, plain_all, worker / plain_all, results);
    // The goals are only printed: a ratio above 2 does not change the exit code.
    return 0;
}
