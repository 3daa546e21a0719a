// Files per second for tag reading: through the helper process (the path the tag
// worker takes), in-process, and plain reading of each file's first 64 KiB as the
// floor set by the file system. Run: bench_tags [files] (default 1500).
#include "analysis/tag_client.h"
#include "analysis/tags.h"
#include "support/run_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace dj;

namespace {

using dj::test::run;

TagLib::String tl(const QString &s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }

void tag(const QString &path, const QString &title, int bpm) {
    const QByteArray name = QFile::encodeName(path);
    if (path.endsWith(".mp3")) {
        TagLib::MPEG::File f(name.constData());
        f.ID3v2Tag(true)->setTitle(tl(title));
        f.ID3v2Tag()->setArtist(tl("Orchestra " + title));
        auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        tempo->setText(TagLib::String::number(bpm));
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

// Best of three passes over all files, in files per second.
double rate(const QStringList &files, const std::function<void(const QStringList &)> &pass) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        pass(files);
        const double s = t.nsecsElapsed() / 1e9;
        best = std::max(best, files.size() / s);
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 1500;
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    if (!run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440"}) ||
        !run("sox", {wav, dir.filePath("a.mp3")}) || !run("sox", {wav, dir.filePath("b.flac")})) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }
    tag(dir.filePath("a.mp3"), "Cha-Cha-Cha", 128);
    tag(dir.filePath("b.flac"), "Valse Lente", 87);

    QStringList files;
    QDir().mkpath(dir.filePath("lib"));
    for (int i = 0; i < count; ++i) {
        const bool mp3 = i % 2 == 0;
        const QString out = dir.filePath(QString("lib/%1 track.%2").arg(i, 5, 10, QChar('0')).arg(mp3 ? "mp3" : "flac"));
        QFile::copy(dir.filePath(mp3 ? "a.mp3" : "b.flac"), out);
        files.append(out);
    }
    qint64 bytes = 0;
    for (const QString &f : files) {  // warm the page cache
        QFile in(f);
        if (in.open(QIODevice::ReadOnly)) bytes += in.readAll().size();
    }
    std::printf("%d files (MP3 and FLAC, 2 s each, %.1f MiB), warm cache\n", count, bytes / 1048576.0);

    QByteArray sink;
    const double plain = rate(files, [&](const QStringList &fs) {
        for (const QString &f : fs) {
            QFile in(f);
            if (in.open(QIODevice::ReadOnly)) sink = in.read(64 * 1024);
        }
    });
    int titled = 0;
    const double in_process = rate(files, [&](const QStringList &fs) {
        titled = 0;
        for (const QString &f : fs) titled += get_all_tags(f).title.startsWith("Cha") ? 1 : 0;
    });
    TagClient client;
    int checked = 0;
    const double one_by_one = rate(files, [&](const QStringList &fs) {
        client.set_window(1);
        checked = 0;
        for (const QString &f : fs) checked += client.read(f).duration ? 1 : 0;
    });
    const double pipelined = rate(files, [&](const QStringList &fs) {
        client.set_window(TagClient::DEFAULT_WINDOW);
        checked = 0;
        for (const TrackTags &t : client.read_many(fs)) checked += t.duration ? 1 : 0;
    });
    std::printf("first 64 KiB, plain read    %9.0f files/s\n", plain);
    std::printf("get_all_tags in-process     %9.0f files/s\n", in_process);
    std::printf("TagClient::read, one by one %9.0f files/s\n", one_by_one);
    std::printf("TagClient::read_many (w%-2d)  %9.0f files/s\n", TagClient::DEFAULT_WINDOW, pipelined);
    std::printf("(checks: %d MP3 titles in-process, %d lengths via client, %d helper restarts)\n", titled,
                checked, client.restarts());
    return 0;
}
