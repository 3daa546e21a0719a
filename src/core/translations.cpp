// The message table. Every text is kept side by side in its three languages so that a
// change to one wording shows at once where the others stand. Texts are shown exactly as
// stored: the two blanks after a leading symbol, leading and trailing blanks and line
// breaks are part of them, and many are fragments completed by their callers (a count
// before "tracks", the seconds after "fade_urgent", a path after "cannot_read").
// French puts an ordinary blank before ":" and "?"; no text holds a non-breaking blank
// or an emoji variation selector.
#include "core/i18n.h"

namespace dj {

namespace {

// One message in three languages, held as pointers to string literals, which live as long as the
// program, so nothing here is owned or freed. The rows are constant data; column() turns them into
// one lookup map per language. A new language needs a field here, a matching one in DepsLeadIn,
// its text in the rows, a further entry and a larger array size in TRANSLATIONS, and a branch in
// deps_msg_for.
struct Row {
    // The name under which column() files the text. It must be unique: the map keeps the first row
    // it meets for a key, so a second row with the same key would compile and have no effect.
    // Lookups compare it exactly, capitals included.
    const char *key;
    // The fields are filled by position, so a row lists key, French, English and German in that
    // order; two swapped texts still compile and show up under the wrong language.
    const char *fr;
    const char *en;  // nullptr: the key exists in French only
    // A row that stops before this text is still valid C++, because the trailing fields left out
    // of an aggregate become nullptr. The key would then be absent from the German map rather than
    // present with an empty text.
    const char *de;
};

// The lead-ins of the dependency warning, one per way of getting what is missing: a
// first line, an empty line and, for a package manager, the start of its install command
// ending in a blank. The caller appends the missing names, separated by blanks. What ships
// beside the player (everything on Windows, the tag helper everywhere) comes back by
// reinstalling it.
struct DepsLeadIn {
    // The order is the same as in Row, French first, and the texts are again given by position.
    // Keeping these apart from the rows lets deps_msg_for pick any of the three routes, while the
    // table holds just the one for the platform of the build.
    const char *fr, *en, *de;
};
// With audio output and image decoder missing on Debian, deps_warning_text completes this to "sudo
// apt install libsdl2-2.0-0 libsdl2-mixer-2.0-0 libqt6gui6". The blank at the end parts "install"
// from the first name, since the caller adds nothing between them; without it the command could
// not be copied as it stands. The command is the same in the three languages, and the sentence
// above it is what gets translated.
constexpr DepsLeadIn DEPS_APT = {"Installe ces packages puis relance :\n\nsudo apt install ",
                                 "Install these packages then restart:\n\nsudo apt install ",
                                 "Installiere diese Pakete und starte neu:\n\nsudo apt install "};
// The command has to remain the last thing in each text: the names go straight after it, so
// missing audio on macOS gives "brew install sdl2 sdl2_mixer". A sentence added behind the command
// would end up between it and the names.
constexpr DepsLeadIn DEPS_BREW = {"Installe ces packages puis relance :\n\nbrew install ",
                                  "Install these packages then restart:\n\nbrew install ",
                                  "Installiere diese Pakete und starte neu:\n\nbrew install "};
// Ends in an empty line instead of a command, so the file names stand on a line of their own. It
// can also be the second half of a warning: on Debian with tag reader and image decoder missing,
// the text first gives the apt command with libqt6gui6, then, after an empty line, this advice
// with dj-tavrel-tagreader.
constexpr DepsLeadIn DEPS_REINSTALL = {
    "Réinstalle DJ Tavrel puis relance ; ces fichiers manquent à côté du lecteur :\n\n",
    "Reinstall DJ Tavrel then restart; these files are missing beside the player:\n\n",
    "Installiere DJ Tavrel neu und starte neu; diese Dateien fehlen neben dem Programm:\n\n"};
// `deps_msg` is the lead-in of the platform this program is built for.
#if defined(_WIN32)
constexpr DepsLeadIn DEPS_HERE = DEPS_REINSTALL;
#elif defined(__APPLE__)
// The branches have to agree with build_platform() in startup.cpp, which makes the same choice
// with Qt's macros: macOS gets the brew text here and DepsPlatform::macos there. If the two
// drifted apart, "deps_msg" would name another installer than the text deps_warning_text makes for
// this build.
constexpr DepsLeadIn DEPS_HERE = DEPS_BREW;
#else
// Linux and whatever else is neither Windows nor macOS comes here. The choice is fixed when the
// program is built, whereas deps_msg_for takes the route as an argument and can give the texts of
// other platforms on any build. DEPS_HERE has to stay above ROWS, whose "deps_msg" row reads its
// three pointers.
constexpr DepsLeadIn DEPS_HERE = DEPS_APT;
#endif

// Constant data, ready before any start-up code runs, so TRANSLATIONS can be filled from it.
// Neighbouring literals without a comma are joined, which is how long texts such as "no_audio_lib"
// span several lines; a comma lost between two languages would merge them and leave the last field
// null. Placeholders carry the same numbers in the three languages, so a wording may put %2 before
// %1 but must keep both. The order of the rows has no effect on a lookup as long as the keys
// differ.
constexpr Row ROWS[] = {
    // Window title
    {"app_title", "DJ Tavrel — Competition Player v5", "DJ Tavrel — Competition Player v5",
     "DJ Tavrel — Competition Player v5"},

    // Status line
    {"ready", "● PRÊT", "● READY", "● BEREIT"},
    {"playing", "▶  LECTURE", "▶  PLAYING", "▶  WIEDERGABE"},
    {"paused", "⏸  PAUSE", "⏸  PAUSED", "⏸  PAUSIERT"},
    {"stopped", "⏹  ARRÊT", "⏹  STOPPED", "⏹  GESTOPPT"},
    {"loaded", "⏏  CHARGÉ", "⏏  LOADED", "⏏  GELADEN"},
    {"fading", "🌅  FADE OUT…", "🌅  FADING…", "🌅  FADE OUT…"},
    {"finished", "✓  FIN", "✓  DONE", "✓  FERTIG"},
    {"listing", "⏳  Lecture du dossier…", "⏳  Reading the folder…", "⏳  Ordner wird gelesen…"},
    // A track whose file ran out before its stated length: name, where it ended, length.
    {"ended_early", "⚠ %1 : fini à %2 sur %3", "⚠ %1: ended at %2 of %3", "⚠ %1: endete bei %2 von %3"},
    {"ended_early_reason", "Le fichier s'arrête avant la durée qu'il annonce (tronqué ou abîmé) :\n%1",
     "The file stops before the length it states (cut short or damaged):\n%1",
     "Die Datei endet vor der angegebenen Länge (abgeschnitten oder beschädigt):\n%1"},

    // Controls card
    {"controls", "CONTRÔLES", "CONTROLS", "STEUERUNG"},
    {"play", "▶ JOUER", "▶ PLAY", "▶ ABSPIELEN"},
    {"pause", "⏸", "⏸", "⏸"},
    {"resume", "▶", "▶", "▶"},
    {"stop", "⏹", "⏹", "⏹"},
    {"load", "⬆", "⬆", "⬆"},
    {"prev", "⏮  Précédent", "⏮  Previous", "⏮  Zurück"},
    {"next", "Suivant  ⏭", "Next  ⏭", "Weiter  ⏭"},
    {"fade_now", "🌅  FADE OUT MAINTENANT", "🌅  FADE OUT NOW", "🌅  FADE OUT JETZT"},

    // Track panel
    {"folder", "📁 Dossier", "📁 Folder", "📁 Ordner"},
    {"add_files", "+ Fichiers", "+ Files", "+ Dateien"},
    {"parent", "⬆ Parent", "⬆ Parent", "⬆ Übergeordnet"},
    {"clear", "🗑 Vider", "🗑 Clear", "🗑 Leeren"},
    {"cat_filter", "Cat :", "Cat:", "Kat:"},
    {"no_folder", "  Aucun dossier chargé", "  No folder loaded", "  Kein Ordner geladen"},
    {"drop_here", "⬇  Glisse-dépose tes fichiers audio ici  ⬇", "⬇  Drag & Drop audio files here  ⬇",
     "⬇  Audiodateien hierher ziehen  ⬇"},
    {"browse", "Parcourir", "Browse", "Durchsuchen"},
    {"tracks", "piste(s)", "track(s)", "Titel"},
    {"total_dur", "Durée totale :", "Total duration:", "Gesamtdauer:"},

    // Now-playing, duration, volume and cue cards
    {"now_playing", "▶  EN LECTURE", "▶  NOW PLAYING", "▶  JETZT LÄUFT"},
    {"duration_before_fade", "⏱  DURÉE AVANT FADE-OUT", "⏱  DURATION BEFORE FADE-OUT",
     "⏱  DAUER BIS ZUM FADE-OUT"},
    {"fade_dur", "Fade :", "Fade:", "Fade:"},
    {"manual_mmss", "mm:ss →", "mm:ss →", "mm:ss →"},
    {"fade_at", "Fade-out à", "Fade-out at", "Fade-out bei"},
    {"volume", "🔊  VOLUME", "🔊  VOLUME", "🔊  LAUTSTÄRKE"},
    {"cue_points", "📍  POINTS DE CUE", "📍  CUE POINTS", "📍  CUE-PUNKTE"},
    {"set", "MARQUER", "SET", "SETZEN"},
    {"go", "ALLER", "GO", "LOS"},
    {"cue_label", "Cue", "Cue", "Cue"},

    // Header bar and toolbar
    {"scene_mode", "🖥  Scène", "🖥  Stage", "🖥  Bühne"},
    {"history", "📋  Historique", "📋  History", "📋  Verlauf"},
    {"event_timer", "⏱  --:--", "⏱  --:--", "⏱  --:--"},
    {"timer_hint", "Clic pour démarrer/arrêter", "Click to start/stop", "Klicken zum Starten/Stoppen"},
    {"setlist", "SETLIST :", "SETLIST:", "SETLISTE:"},
    {"sl_load", "📂 Charger", "📂 Load", "📂 Laden"},
    {"sl_save", "💾 Sauver", "💾 Save", "💾 Speichern"},
    {"sl_save_as", "💾 Sauver sous", "💾 Save as", "💾 Speichern unter"},
    {"sl_export", "📤 Exporter CSV", "📤 Export CSV", "📤 CSV exportieren"},
    {"sl_new_name", "(nouvelle setlist)", "(new setlist)", "(neue Setliste)"},
    {"reset_session", "↺ Remise à zéro", "↺ Reset session", "↺ Session zurücksetzen"},
    {"ab_loop", "🔁  Boucle A-B", "🔁  A-B Loop", "🔁  A-B-Schleife"},
    {"ab_set_a", "Poser A", "Set A", "A setzen"},
    {"ab_set_b", "Poser B", "Set B", "B setzen"},
    {"ab_clear", "Effacer", "Clear", "Löschen"},

    // Countdowns: the caller appends " <seconds>" and then fade_in_sec
    {"fade_urgent", "⚡ FADE dans", "⚡ FADE in", "⚡ FADE in"},
    {"fade_warn", "⏳ Fade dans", "⏳ Fade in", "⏳ Fade in"},
    {"fade_in_sec", "s", "s", "s"},
    // In place of the countdown while the automatic fade-out is switched off
    {"fade_auto_off", "Fade-out automatique désactivé", "Automatic fade-out off", "Automatisches Ausblenden aus"},
    {"sleep_active", "⏰ Arrêt dans", "⏰ Stop in", "⏰ Stopp in"},

    // Track list pop-up menu
    {"context_play", "▶  Lire", "▶  Play", "▶  Abspielen"},
    {"context_load", "⬆  Charger sans lire", "⬆  Load without playing", "⬆  Laden ohne Abspielen"},
    {"context_notes", "📝  Notes / Catégorie", "📝  Notes / Category", "📝  Notizen / Kategorie"},
    {"context_up", "⬆  Monter", "⬆  Move up", "⬆  Nach oben"},
    {"context_down", "⬇  Descendre", "⬇  Move down", "⬇  Nach unten"},
    {"context_remove", "🗑  Retirer de la liste", "🗑  Remove from list", "🗑  Aus der Liste entfernen"},
    {"context_open_folder", "📂  Ouvrir le dossier", "📂  Open folder", "📂  Ordner öffnen"},

    // Settings window
    {"param_title", "⚙  PARAMÈTRES", "⚙  SETTINGS", "⚙  EINSTELLUNGEN"},
    {"param_event", "🏆  Événement", "🏆  Event", "🏆  Veranstaltung"},
    {"param_audio", "🎛  Audio", "🎛  Audio", "🎛  Audio"},
    {"param_playback", "▶  Lecture", "▶  Playback", "▶  Wiedergabe"},
    {"param_fade", "🌅  Fade-Out", "🌅  Fade-Out", "🌅  Fade-Out"},
    {"param_hotkeys", "⌨  Raccourcis", "⌨  Shortcuts", "⌨  Tastenkürzel"},
    {"param_ui", "🎨  Interface", "🎨  Interface", "🎨  Oberfläche"},
    {"param_about", "ℹ  À propos", "ℹ  About", "ℹ  Über"},
    {"save", "💾  Enregistrer", "💾  Save", "💾  Speichern"},
    {"cancel", "✕  Annuler", "✕  Cancel", "✕  Abbrechen"},
    {"reset", "↺  Réinitialiser", "↺  Reset", "↺  Zurücksetzen"},
    {"event_name", "Nom de l'événement :", "Event name:", "Name der Veranstaltung:"},
    {"event_dur", "Durée totale (minutes) :", "Total duration (minutes):", "Gesamtdauer (Minuten):"},
    {"auto_log", "Enregistrer automatiquement l'historique de lecture", "Automatically save playback history",
     "Wiedergabeverlauf automatisch speichern"},
    {"sound_device", "CARTE SON / PÉRIPHÉRIQUE", "SOUND CARD / DEVICE", "SOUNDKARTE / GERÄT"},
    {"audio_quality", "QUALITÉ AUDIO", "AUDIO QUALITY", "AUDIOQUALITÄT"},
    {"freq", "Fréquence d'échantillonnage", "Sample rate", "Abtastrate"},
    {"buffer", "Taille du buffer (latence)", "Buffer size (latency)", "Puffergröße (Latenz)"},
    {"audio_warn", "⚠ Modifier ces paramètres nécessite un redémarrage du moteur audio.",
     "⚠ Changing these settings requires an audio engine restart.",
     "⚠ Diese Einstellungen erfordern einen Neustart der Audio-Engine."},
    {"behavior", "COMPORTEMENT", "BEHAVIOR", "VERHALTEN"},
    {"auto_next", "▶  Passer à la piste suivante après le fade-out", "▶  Auto-advance to next track after fade-out",
     "▶  Nach dem Fade-Out automatisch zum nächsten Titel"},
    {"lock_play", "🔒  Bloquer le chargement pendant la lecture", "🔒  Lock track loading during playback",
     "🔒  Ladesperre während der Wiedergabe"},
    {"lock_desc", "Empêche de changer de piste accidentellement en compétition",
     "Prevents accidental track changes during competition",
     "Verhindert versehentliche Titelwechsel beim Wettbewerb"},
    {"show_bpm", "👁  Afficher le BPM dans la liste", "👁  Show BPM in list", "👁  BPM in der Liste anzeigen"},
    {"show_cat", "🏷  Afficher la catégorie de danse", "🏷  Show dance category", "🏷  Tanzkategorie anzeigen"},
    {"show_notes", "📝  Afficher les notes des pistes", "📝  Show track notes", "📝  Titelnotizen anzeigen"},
    {"show_waveform", "〰  Afficher la forme d'onde dans la barre de progression",
     "〰  Show waveform in progress bar", "〰  Wellenform im Fortschrittsbalken anzeigen"},
    {"countdown_alert", "ALERTE COMPTE À REBOURS", "COUNTDOWN ALERT", "COUNTDOWN-WARNUNG"},
    {"alert_when", "Alerte rouge quand il reste :", "Red alert when remaining:", "Rote Warnung bei Restzeit:"},
    {"seconds", "secondes", "seconds", "Sekunden"},
    {"sleep_timer", "⏰  Arrêt automatique", "⏰  Auto-stop", "⏰  Auto-Stopp"},
    {"sleep_in", "Arrêt dans :", "Stop in:", "Stopp in:"},
    {"sleep_minutes", "minutes", "minutes", "Minuten"},
    {"fade_curve", "COURBE DE FADE", "FADE CURVE", "FADE-KURVE"},
    {"fade_preview", "APERÇU DE LA COURBE", "CURVE PREVIEW", "KURVENVORSCHAU"},
    {"equalizer", "ÉGALISEUR (simulé)", "EQUALIZER (simulated)", "EQUALIZER (simuliert)"},
    {"bass", "Graves", "Bass", "Bass"},
    {"mid", "Médiums", "Mid", "Mitten"},
    {"treble", "Aigus", "Treble", "Höhen"},
    {"theme", "THÈME VISUEL", "VISUAL THEME", "VISUELLES THEMA"},
    {"theme_warn", "⚠ Le thème s'applique au prochain démarrage.", "⚠ Theme applies on next launch.",
     "⚠ Das Thema wird beim nächsten Start angewendet."},
    {"default_folder", "DOSSIER PAR DÉFAUT", "DEFAULT FOLDER", "STANDARDORDNER"},
    {"links", "🔗  LIENS", "🔗  LINKS", "🔗  LINKS"},
    {"website", "🌐  Site web", "🌐  Website", "🌐  Webseite"},
    {"youtube", "▶  Chaîne YouTube", "▶  YouTube Channel", "▶  YouTube-Kanal"},

    // Message boxes
    {"error", "Erreur", "Error", "Fehler"},
    {"no_track_sel", "Sélectionne une piste d'abord.", "Select a track first.", "Wähle zuerst einen Titel aus."},
    {"lock_warn_title", "🔒  Lecture en cours", "🔒  Playback in progress", "🔒  Wiedergabe läuft"},
    {"lock_warn_msg", "Une musique joue.\nArrête-la d'abord.\n(Paramètre : Bloquer le chargement)",
     "A track is playing.\nStop it first.\n(Setting: Lock loading during playback)",
     "Ein Titel wird gespielt.\nZuerst stoppen.\n(Einstellung: Ladesperre)"},
    {"cannot_read", "Impossible de lire :\n", "Cannot read:\n", "Kann nicht abspielen:\n"},
    {"file_not_found", "Fichier introuvable", "File not found", "Datei nicht gefunden"},
    {"no_audio_lib",
     "Aucune sortie audio : la bibliothèque de lecture SDL2_mixer est absente ou le périphérique "
     "audio n'a pas pu être ouvert.",
     "No audio output: the playback library SDL2_mixer is missing or the audio device could not be "
     "opened.",
     "Keine Audioausgabe: Die Wiedergabebibliothek SDL2_mixer fehlt oder das Audiogerät konnte nicht "
     "geöffnet werden."},
    {"deps_missing", "Dépendances manquantes", "Missing dependencies", "Fehlende Pakete"},
    {"deps_msg", DEPS_HERE.fr, DEPS_HERE.en, DEPS_HERE.de},
    {"unsaved_setlist", "Setlist non sauvegardée", "Unsaved setlist", "Setliste nicht gespeichert"},
    {"unsaved_msg", "La setlist a été modifiée.\nSauvegarder avant de quitter ?",
     "Setlist was modified.\nSave before quitting?", "Setliste wurde geändert.\nVor dem Beenden speichern?"},
    // Before a folder, a clear or another setlist replaces a changed setlist; the file's name follows.
    {"unsaved_replace_msg",
     "La setlist a été modifiée et la liste va être remplacée.\nEnregistrer les modifications d'abord ?\n\n",
     "The setlist was modified and the list is about to be replaced.\nSave the changes first?\n\n",
     "Die Setliste wurde geändert und die Liste wird gleich ersetzt.\nÄnderungen zuerst speichern?\n\n"},
    {"reset_confirm", "Remise à zéro", "Reset session", "Session zurücksetzen"},
    {"reset_msg", "Remettre à zéro la session ?\n(Historique, timer, cue points effacés)",
     "Reset session?\n(History, timer, cue points cleared)",
     "Session zurücksetzen?\n(Verlauf, Timer, Cue-Punkte gelöscht)"},
    {"session_resume_title", "Reprise", "Resume", "Fortsetzen"},
    {"session_resume_msg",
     "Le lecteur ne s'est pas fermé normalement.\nReprendre la liste et la piste là où elles en étaient ?",
     "The player did not close normally.\nResume the playlist and the track where they were?",
     "Der Player wurde nicht normal beendet.\nWiedergabeliste und Titel an der letzten Stelle fortsetzen?"},
    {"confirm_clear", "Vider la playlist ?", "Clear playlist?", "Playlist leeren?"},
    {"confirm_clear_msg", "Tous les titres seront supprimés.", "All tracks will be removed.",
     "Alle Titel werden entfernt."},
    {"duplicate", "Doublon détecté", "Duplicate detected", "Duplikat erkannt"},
    {"duplicate_msg", "Ce fichier est déjà dans la liste.", "This file is already in the list.",
     "Diese Datei ist bereits in der Liste."},
    {"settings_reset_title", "Réinitialiser les paramètres", "Reset settings", "Einstellungen zurücksetzen"},
    {"settings_reset_msg", "Remettre tous les paramètres à leurs valeurs par défaut ?",
     "Restore all settings to their defaults?", "Alle Einstellungen auf die Standardwerte zurücksetzen?"},
    {"reinit_ok", "Moteur audio redémarré.", "Audio engine restarted.", "Audio-Engine neu gestartet."},
    {"reinit_err", "Erreur redémarrage moteur.", "Audio engine restart error.",
     "Fehler beim Neustart der Audio-Engine."},
    {"setlist_title", "Setlist", "Setlist", "Setliste"},
    {"setlist_saved", "💾  Setlist sauvegardée", "💾  Setlist saved", "💾  Setliste gespeichert"},
    {"autosave_failed", "⚠  Sauvegarde auto échouée : ", "⚠  Autosave failed: ",
     "⚠  Automatisches Speichern fehlgeschlagen: "},
    {"setlist_loaded", "piste(s) chargée(s).", "track(s) loaded.", "Titel geladen."},
    {"export_ok", "Exporté :\n", "Exported:\n", "Exportiert:\n"},

    // History window and its CSV
    {"history_title", "📋  Historique de la session", "📋  Session history", "📋  Sitzungsverlauf"},
    {"history_export", "📥  Exporter CSV", "📥  Export CSV", "📥  CSV exportieren"},
    {"hist_date", "Date", "Date", "Datum"},
    {"hist_time", "Heure", "Time", "Zeit"},
    {"hist_track", "Piste", "Track", "Titel"},
    {"hist_cat", "Catégorie", "Category", "Kategorie"},
    {"hist_dur", "Joué", "Played", "Gespielt"},
    {"hist_fade", "Fade", "Fade", "Fade"},
    {"hist_total", "Total :", "Total:", "Gesamt:"},
    {"hist_played", "piste(s) jouée(s)", "track(s) played", "Titel gespielt"},
    {"yes", "Oui", "Yes", "Ja"},
    {"no", "Non", "No", "Nein"},

    // Track notes window; notes_title is followed directly by the track name
    {"notes_title", "📝  Notes — ", "📝  Notes — ", "📝  Notizen — "},
    {"cat_dance", "Catégorie de danse :", "Dance category:", "Tanzkategorie:"},
    {"bpm_label", "BPM :", "BPM:", "BPM:"},
    {"free_notes", "Notes libres :", "Free notes:", "Freie Notizen:"},
    // Shown instead of the text box's editing when the notes are too long for it; %1 their length
    {"notes_too_long", "Notes trop longues pour être modifiées ici (%1 caractères) : elles restent telles quelles.",
     "Notes too long to edit here (%1 characters): they stay as they are.",
     "Notizen zu lang, um sie hier zu bearbeiten (%1 Zeichen): sie bleiben unverändert."},

    // Scene window
    {"scene_close", "[ESC] Fermer le mode scène", "[ESC] Close stage mode", "[ESC] Bühnenmodus schließen"},

    // Kept in the table although no window shows them at present
    {"search", "Rechercher…", "Search…", "Suchen…"},
    {"settings", "⚙  Paramètres", "⚙  Settings", "⚙  Einstellungen"},
    {"fade_in", "Fade in", "Fade in", "Fade in"},
    {"no_track", "—", "—", "—"},
    {"crossfade", "CROSSFADE", "CROSSFADE", "CROSSFADE"},
    {"crossfade_en", "Activer le crossfade entre les pistes", "Enable crossfade between tracks",
     "Crossfade zwischen Titeln aktivieren"},
    {"crossfade_dur", "Durée du crossfade :", "Crossfade duration:", "Crossfade-Dauer:"},
    {"scene_event", "", nullptr, nullptr},
    {"pitch_label", "PITCH / TEMPO", "PITCH / TEMPO", "PITCH / TEMPO"},
    {"pitch_semitones", "Demi-tons :", "Semitones:", "Halbtöne:"},
    {"speed_label", "Vitesse :", "Speed:", "Geschwindigkeit:"},
    {"normal", "Normal", "Normal", "Normal"},
    {"waveform_loading", "Analyse…", "Analyzing…", "Analysiere…"},
    {"sleep_cancel", "Annuler l'arrêt automatique", "Cancel auto-stop", "Auto-Stopp abbrechen"},
    {"replay_gain", "ReplayGain :", "ReplayGain:", "ReplayGain:"},
    {"on", "ON", "ON", "EIN"},
    {"off", "OFF", "OFF", "AUS"},
    {"backup_done", "Sauvegarde automatique créée.", "Auto-backup created.", "Automatische Sicherung erstellt."},
    {"track_info", "Infos piste", "Track info", "Titelinfo"},
    {"mini_mode", "Mode mini", "Mini mode", "Minimodus"},
    {"context_preflight", "🔎  Contrôle avant l'événement…", "🔎  Pre-event check…",
     "🔎  Prüfung vor der Veranstaltung…"},
    {"preflight_title", "🔎  Contrôle avant l'événement", "🔎  Pre-event check", "🔎  Prüfung vor der Veranstaltung"},
    {"preflight_problem", "Problème", "Problem", "Problem"},
    {"preflight_totals", "%1 problème(s) dans %2 piste(s)", "%1 problem(s) in %2 track(s)", "%1 Problem(e) in %2 Titel(n)"},
    {"preflight_none", "Aucun problème", "No problem found", "Kein Problem gefunden"},
    {"preflight_changed", "La liste a changé depuis le début du contrôle.",
     "The playlist has changed since the check started.", "Die Liste hat sich seit Beginn der Prüfung geändert."},
    {"preflight_missing", "Fichier introuvable", "File not found", "Datei nicht gefunden"},
    {"preflight_undecodable", "Fichier illisible : le décodage échoue", "Cannot be decoded",
     "Lässt sich nicht dekodieren"},
    {"preflight_no_length", "Durée inconnue", "Length unknown", "Länge unbekannt"},
    {"preflight_short", "Trop court : %1, le fondu finit à %2", "Too short: %1, the fade ends at %2",
     "Zu kurz: %1, die Ausblendung endet bei %2"},
    {"preflight_tempo", "Tempo %1 BPM hors de la plage %2 (%3–%4 BPM)", "Tempo %1 BPM outside %2 (%3–%4 BPM)",
     "Tempo %1 BPM außerhalb von %2 (%3–%4 BPM)"},
    {"preflight_duplicate", "Même fichier qu'en n° %1", "Same file as #%1", "Gleiche Datei wie Nr. %1"},
    // Shortcuts refused at Save or left unbound from a hand-edited file.
    {"hk_refused_title", "Raccourcis", "Shortcuts", "Tastenkürzel"},
    {"hk_refused_msg", "Ces raccourcis ne peuvent pas être enregistrés :\n\n", "These shortcuts cannot be saved:\n\n",
     "Diese Tastenkürzel können nicht gespeichert werden:\n\n"},
    {"hk_empty", "aucune touche indiquée.", "no key given.", "keine Taste angegeben."},
    {"hk_bad_name", "« %1 » n'est le nom d'aucune touche.", "“%1” is not the name of a key.",
     "„%1“ ist kein Tastenname."},
    {"hk_bad_case", "« %1 » n'est le nom d'aucune touche (les majuscules comptent) : « %2 » ?",
     "“%1” is not the name of a key (capitals count): did you mean “%2”?",
     "„%1“ ist kein Tastenname (Groß- und Kleinschreibung zählt): „%2“?"},
    {"hk_modifier", "« %1 » est une touche de modification : elle n'agit pas seule.",
     "“%1” is a modifier key: it cannot act on its own.", "„%1“ ist eine Umschalttaste: sie wirkt nicht allein."},
    {"hk_same_key", "« %1 » est déjà la touche de « %2 ».", "“%1” is already the key of “%2”.",
     "„%1“ ist schon die Taste von „%2“."},
    {"hk_digit_key", "« %1 » est une touche chiffre : 1 à 9 chargent les morceaux par leur numéro.",
     "“%1” is a digit key: 1 to 9 load the tracks by number.",
     "„%1“ ist eine Zifferntaste: 1 bis 9 laden die Titel nach ihrer Nummer."},
    {"warn_shortcuts", "⚠ Raccourci inactif : %1", "⚠ Shortcut not working: %1", "⚠ Tastenkürzel ohne Wirkung: %1"},
    {"warn_shortcuts_fix", "À corriger dans Paramètres → Raccourcis.", "Mend it in Settings → Shortcuts.",
     "Zu korrigieren unter Einstellungen → Tastenkürzel."},
    // The configuration file that cannot be written.
    {"warn_config_write", "⚠ Réglages non enregistrés", "⚠ Settings not saved", "⚠ Einstellungen nicht gespeichert"},
    {"config_write_reason", "Le fichier %1 ne peut pas être écrit : %2", "The file %1 cannot be written: %2",
     "Die Datei %1 kann nicht geschrieben werden: %2"},
    // The chosen output device that does not open.
    {"warn_device", "⚠ Sortie par défaut : « %1 » ne s'ouvre pas", "⚠ Default output: “%1” does not open",
     "⚠ Standardausgabe: „%1“ öffnet nicht"},
    {"device_retry", "Le son passe par la sortie par défaut ; « %1 » sera réessayé entre deux morceaux.",
     "The sound goes to the default output; “%1” is tried again between tracks.",
     "Der Ton läuft über die Standardausgabe; „%1“ wird zwischen zwei Titeln erneut versucht."},
    {"device_real", "sortie du système", "system output", "Systemausgabe"},
    // A second start while the running player does not answer.
    {"already_running_title", "Déjà ouvert", "Already running", "Läuft bereits"},
    {"already_running_msg",
     "Le lecteur est déjà ouvert mais ne répond pas.\nAttends qu'il réponde ou ferme-le, puis relance.",
     "The player is already running but does not answer.\nWait for it or close it, then start it again.",
     "Der Player läuft bereits, antwortet aber nicht.\nWarte auf ihn oder beende ihn, dann starte ihn erneut."},
    // A setlist file that cannot be read (a path follows).
    {"setlist_unreadable", "Impossible de lire la setlist :\n", "Cannot read the setlist:\n",
     "Setlist kann nicht gelesen werden:\n"},
    // The day's history file that cannot be written: %1 the file, %2 the system's reason.
    {"warn_history_log", "⚠ Historique du jour non écrit", "⚠ Day's history not written",
     "⚠ Tagesverlauf nicht geschrieben"},
    {"history_log_reason",
     "Le fichier %1 ne peut pas être écrit : %2\nL'historique reste dans la fenêtre Historique ; le fichier "
     "sera complété au prochain morceau.",
     "The file %1 cannot be written: %2\nThe history stays in the History window; the file is completed with "
     "the next track.",
     "Die Datei %1 kann nicht geschrieben werden: %2\nDer Verlauf bleibt im Verlaufsfenster; die Datei wird "
     "beim nächsten Titel ergänzt."},
};

// Builds the lookup map of one language. The argument is a pointer to a data member, so a single
// loop serves the three languages: with &Row::en, r.*lang reads the field en of the row at hand,
// and the row "ready" is stored as "● READY"; with &Row::de the same row gives "● BEREIT". The map
// holds its own copies of keys and texts and does not refer to the rows once it is built.
std::unordered_map<std::string, QString> column(const char *Row::*lang) {
    std::unordered_map<std::string, QString> texts;
    // Room for one entry per row avoids rehashing during the fill. It is an upper bound: a row
    // whose text is null for this language adds nothing, so the English and German maps end up
    // smaller than the French one.
    texts.reserve(std::size(ROWS));
    // The test is on the pointer, not on the text. "scene_event" has "" in French and nullptr in
    // the other two, so the French map gets the key with an empty text, while the English and
    // German maps lack it. Code that searches these maps has to tell a missing key from an empty
    // text. fromUtf8 reads the literals as UTF-8, so this source must be saved and compiled as
    // UTF-8, or the accents and symbols would come out wrong.
    for (const Row &r : ROWS)
        if (const char *text = r.*lang) texts.emplace(r.key, QString::fromUtf8(text));
    return texts;
}

}  // namespace

// Filled once during start-up, by running column() for each language, and constant from then on.
// Because the filling runs code, a global object in another source file must not read the table
// from its own constructor: the order of such initialisation between source files is not fixed.
// The array size has to grow together with the entries. The codes are spelled as deps_msg_for
// compares them and as prepare_startup stores its default, "fr".
const std::array<LanguageTable, 3> TRANSLATIONS = {{
    {"fr", column(&Row::fr)},
    {"en", column(&Row::en)},
    {"de", column(&Row::de)},
}};

// Gives the lead-in for one way of getting missing components, in the language that is current at
// the time of the call, so nothing has to be refreshed after a change of language. The result is
// half a message, to which deps_warning_text appends the names: in German, the brew route with the
// image decoder missing ends in "brew install qt@6". The row "deps_msg" cannot stand in for this,
// since it holds one route, while a Debian warning may need the apt and the reinstall text
// together.
QString deps_msg_for(InstallRoute route) {
    // A reference is enough, as the three objects are constants that outlive the call. The last
    // arm takes whatever is neither apt nor brew, so a route added to InstallRoute would show the
    // reinstall advice until it gets an arm of its own.
    const DepsLeadIn &lead = route == InstallRoute::apt    ? DEPS_APT
                             : route == InstallRoute::brew ? DEPS_BREW
                                                           : DEPS_REINSTALL;
    // Fetched once, so that both comparisons below look at the same language.
    const QString lang = current_lang();
    // The match is exact, so a code such as "EN" or "en_GB" would pass both tests and end with the
    // French text.
    if (lang == QLatin1String("en")) return QString::fromUtf8(lead.en);
    if (lang == QLatin1String("de")) return QString::fromUtf8(lead.de);
    // French serves "fr" and any code not tested above, in line with the default that
    // prepare_startup stores when no language is picked. The caller therefore gets a usable
    // lead-in whatever the current language is, and has no empty result to handle.
    return QString::fromUtf8(lead.fr);
}

}  // namespace dj
