// The decoder module's loader, and the decoder's functions that go through it.
#include "audio/decoder_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <atomic>
#include <mutex>

#ifdef DJ_DECODER_BUILTIN
// Finds the decoder module, checks it and keeps its function table, then forwards the public
// decoder calls through that table. Calls that need FFmpeg go through decoder_module(), which
// loads on first use; the state queries read only the stored pointer and so never start a load.
// With DJ_DECODER_BUILTIN the table comes from a linked-in function and the library search is
// compiled out.
extern "C" const dj::DecoderModuleApi *dj_decoder_module_api();
#endif

namespace dj {

namespace {

// Atomic because decoder_module_if_loaded() reads it without passing through g_load_once; null
// means not loaded yet or failed to load.
std::atomic<const DecoderModuleApi *> g_api{nullptr};
std::once_flag g_load_once;
std::string g_load_error;  // written once, under g_load_once

#ifndef DJ_DECODER_BUILTIN
// The folder of the running program: beside it in the build, or where the install put it.
QString program_dir() {
    // applicationDirPath() needs an application object; without one the path comes from /proc,
    // with symlinks resolved.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

const DecoderModuleApi *load_module(std::string &error) {
    const QDir dir(program_dir());
    QStringList tried;
    // filePath() returns an absolute path unchanged, so DJ_DECODER_MODULE_DIR may be absolute or
    // relative to the program's folder.
    for (const QString &candidate : {dir.filePath(QStringLiteral("dj-tavrel-decoder")),
                                     dir.filePath(QStringLiteral(DJ_DECODER_MODULE_DIR "/dj-tavrel-decoder"))}) {
        // Never unloaded: decoded streams and FFmpeg's own threads live in it to the end.
        auto *lib = new QLibrary(QDir::cleanPath(candidate));
        if (!lib->load()) {
            tried << lib->errorString();
            delete lib;
            continue;
        }
        const auto entry = reinterpret_cast<DecoderModuleEntry>(lib->resolve(DJ_DECODER_MODULE_ENTRY));
        const DecoderModuleApi *api = entry ? entry() : nullptr;
        // The version is compared before any function pointer is used, since another build's table
        // may be laid out differently.
        if (api && api->version == DecoderModuleApi::VERSION) return api;
        tried << QStringLiteral("%1: not a decoder module of this build").arg(lib->fileName());
        lib->unload();
        delete lib;
    }
    error = "the decoder module could not be loaded: " + tried.join(QStringLiteral("; ")).toStdString();
    return nullptr;
}
#endif

}  // namespace

const DecoderModuleApi *decoder_module(std::string *error) {
    // A failure is final too: later calls skip the search and return null with the stored reason.
    std::call_once(g_load_once, [] {
#ifdef DJ_DECODER_BUILTIN
        g_api.store(dj_decoder_module_api());
#else
        g_api.store(load_module(g_load_error));
#endif
    });
    const DecoderModuleApi *api = g_api.load();
    // Readable without a lock: call_once returns only after the load has finished, and nothing
    // writes the text afterwards.
    if (!api && error) *error = g_load_error;
    return api;
}

const DecoderModuleApi *decoder_module_if_loaded() { return g_api.load(); }

bool preload_decoder(std::string *error) { return decoder_module(error) != nullptr; }

bool decoder_loaded() { return decoder_module_if_loaded() != nullptr; }

SDL_RWops *open_decoded_wav(const QByteArray &native_path, std::string &error) {
    const DecoderModuleApi *api = decoder_module(&error);
    return api ? api->open_decoded_wav(native_path, error) : nullptr;
}

SDL_RWops *open_decoded_float(const QByteArray &native_path, int &rate, int &channels, std::string &error) {
    const DecoderModuleApi *api = decoder_module(&error);
    return api ? api->open_decoded_float(native_path, rate, channels, error) : nullptr;
}

int open_decoded_tracks() {
    const DecoderModuleApi *api = decoder_module_if_loaded();
    return api ? api->open_decoded_tracks() : 0;  // none was ever opened
}

std::optional<double> decoder_duration(const QByteArray &native_path) {
    // No reason is asked for, so a module that cannot load looks like a file that states no
    // length.
    const DecoderModuleApi *api = decoder_module();
    return api ? api->decoder_duration(native_path) : std::nullopt;
}

DecodeProbe probe_decode(const QByteArray &native_path, double seconds, const std::function<bool()> &give_up,
                         std::string &error) {
    const DecoderModuleApi *api = decoder_module(&error);
    // Without the module the result is failed, not given_up, and give_up is never called.
    return api ? api->probe_decode(native_path, seconds, give_up, error) : DecodeProbe::failed;
}

}  // namespace dj
