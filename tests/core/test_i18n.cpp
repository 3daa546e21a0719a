/*
 * Checks the translation tables and the lookup built on them, without opening a window. Some tests
 * read TRANSLATIONS directly, for key sets, symbols, line breaks and stray characters; others go
 * through set_lang and T, as a caller would, and compare the text that comes back. The current
 * language is state shared by the whole process, so cleanup puts French back after each test. The
 * helpers at the top find a table, collect its keys and cut the symbols off either end of a text.
 * The expected key list and the counts in key_sets must change together with the tables.
 */
#include "support/test_env.h"

#include "core/i18n.h"

#include <QSet>
#include <QStringList>

using namespace dj;

namespace {

// Returns a reference into TRANSLATIONS, not a copy, so callers can keep hold of its texts while
// looping. The codes are C strings and are compared by content. An unknown code ends the program
// through qFatal, which never returns, so no value is needed after it.
const LanguageTable &table(const char *code) {
    for (const auto &t : TRANSLATIONS)
        if (qstrcmp(t.code, code) == 0) return t;
    qFatal("no table %s", code);
}

// Being a set, the result counts distinct keys and can be compared, added and subtracted without
// regard to the order in the table.
QSet<QString> keys_of(const LanguageTable &t) {
    QSet<QString> keys;
    for (const auto &[k, v] : t.texts) keys.insert(QString::fromStdString(k));
    return keys;
}

// Every key the windows, message boxes and countdowns look up. A misspelt key in the
// table would otherwise only show up as its own name on screen.
const char *const ALL_KEYS =
    "app_title ready playing paused stopped loaded fading finished listing ended_early ended_early_reason "
    "controls play pause resume stop "
    "load prev next fade_now folder add_files parent clear cat_filter no_folder drop_here browse "
    "tracks total_dur now_playing duration_before_fade fade_dur manual_mmss fade_at volume "
    "cue_points set go cue_label scene_mode history event_timer timer_hint setlist sl_load sl_save "
    "sl_save_as sl_export sl_new_name reset_session ab_loop ab_set_a ab_set_b ab_clear fade_urgent "
    "fade_warn fade_in_sec fade_auto_off sleep_active context_play context_load context_notes context_up "
    "context_down context_remove context_open_folder param_title param_event param_audio "
    "param_playback param_fade param_hotkeys param_ui param_about save cancel reset event_name "
    "event_dur auto_log sound_device audio_quality freq buffer audio_warn behavior auto_next "
    "lock_play lock_desc show_bpm show_cat show_notes show_waveform countdown_alert alert_when "
    "seconds sleep_timer sleep_in sleep_minutes fade_curve fade_preview equalizer bass mid treble "
    "theme theme_warn default_folder links website youtube error no_track_sel lock_warn_title "
    "lock_warn_msg cannot_read file_not_found no_audio_lib deps_missing deps_msg unsaved_setlist "
    "unsaved_msg unsaved_replace_msg session_resume_title session_resume_msg reset_confirm reset_msg confirm_clear confirm_clear_msg duplicate duplicate_msg "
    "settings_reset_title settings_reset_msg reinit_ok reinit_err setlist_title setlist_saved autosave_failed setlist_loaded export_ok history_title "
    "history_export hist_date hist_time hist_track hist_cat hist_dur hist_fade hist_total hist_played yes no "
    "notes_title cat_dance bpm_label free_notes notes_too_long scene_close search settings fade_in no_track "
    "crossfade crossfade_en crossfade_dur scene_event pitch_label pitch_semitones speed_label normal "
    "waveform_loading sleep_cancel replay_gain on off backup_done track_info mini_mode "
    "context_preflight preflight_title preflight_problem preflight_totals preflight_none preflight_changed "
    "preflight_missing preflight_undecodable preflight_no_length preflight_short preflight_tempo "
    "preflight_duplicate hk_refused_title hk_refused_msg hk_empty hk_bad_name hk_bad_case hk_modifier "
    "hk_same_key hk_digit_key warn_shortcuts warn_shortcuts_fix warn_config_write config_write_reason "
    "warn_device device_retry device_real setlist_unreadable already_running_title already_running_msg "
    "warn_history_log history_log_reason";

// Blanks, line breaks and pictographs: what a leading or trailing decoration is made of.
bool is_decoration(char32_t c) {
    // Blank and line break belong to separator and control categories, which the switch below does
    // not list, so they are tested first.
    if (c == U' ' || c == U'\n') return true;
    // Symbols such as ●, ⚠ and 🌅 fall in Symbol_Other. Punctuation is left out on purpose of the
    // rule: a dash, a colon or a bracket counts as part of the wording, so "[ESC] Close stage
    // mode" has no leading decoration.
    switch (QChar::category(c)) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// Works on whole code points. 🌅 takes two UTF-16 units, and neither half alone has a symbol
// category, so a walk over QChar would stop at once. "▶  PLAYING" gives "▶  " with both blanks; a
// text made only of decoration comes back whole.
QString leading_decoration(const QString &s) {
    QString out;
    for (char32_t c : s.toUcs4()) {
        if (!is_decoration(c)) break;
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Walks back from the end until i is just behind the last character that is not decoration.
// "Cannot read:\n" gives "\n", and "📝  Notes — " gives only the last blank, because the dash stops
// the walk. A text without such an ending leaves i at the size and yields an empty string.
QString trailing_decoration(const QString &s) {
    const QList<uint> cps = s.toUcs4();
    qsizetype i = cps.size();
    while (i > 0 && is_decoration(cps[i - 1])) --i;
    const QList<uint> tail = cps.mid(i);
    // toUcs4 hands out uint while fromUcs4 wants char32_t; both are 32 bits wide here. The length
    // is passed because the list has no terminating zero.
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(tail.constData()), tail.size());
}

// True when the text has at least two letters and none of them is lower case.
bool all_caps(const QString &s) {
    // Only letters count, so symbols, digits and blanks neither help nor spoil the result: "●
    // READY" has five letters and passes, "⏱  --:--" has none and fails, "⚡ FADE in" fails at the
    // i.
    int letters = 0;
    for (QChar c : s) {
        if (!c.isLetter()) continue;
        ++letters;
        if (c.isLower()) return false;
    }
    return letters >= 2;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestI18n : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other tests, which makes it the place to see the starting
    // language: every later test may already have called set_lang.
    void initTestCase() {
        // Before any set_lang the program speaks French.
        QCOMPARE(current_lang(), QStringLiteral("fr"));
        QCOMPARE(T("ready"), QStringLiteral("● PRÊT"));
    }
    // Runs after every test function and every data row, also when one failed, so no test inherits
    // the language of the one before.
    void cleanup() { set_lang(QStringLiteral("fr")); }

    // The order matters beyond this test: exact_texts_data pairs its French, English and German
    // columns with TRANSLATIONS by index.
    void tables_in_order() {
        QCOMPARE(TRANSLATIONS.size(), size_t(3));
        QCOMPARE(TRANSLATIONS[0].code, "fr");
        QCOMPARE(TRANSLATIONS[1].code, "en");
        QCOMPARE(TRANSLATIONS[2].code, "de");
        for (const char *c : {"fr", "en", "de"}) QVERIFY(is_known_lang(QString::fromLatin1(c)));
    }

    void key_sets() {
        const QSet<QString> fr = keys_of(table("fr"));
        const QSet<QString> en = keys_of(table("en"));
        const QSet<QString> de = keys_of(table("de"));
        // The one key of difference is scene_event, which only French holds. A new key raises all
        // three counts, and the 211 for the expected list below.
        QCOMPARE(fr.size(), 211);
        QCOMPARE(en.size(), 210);
        QCOMPARE(de.size(), 210);
        QCOMPARE(en, de);
        // Checked by itself because the union in the next line would come out the same if English
        // already held the key.
        QVERIFY(!en.contains(QStringLiteral("scene_event")));
        QCOMPARE(fr, en + QSet<QString>{QStringLiteral("scene_event")});

        // ALL_KEYS is one long literal joined from pieces, so each piece but the last must end in
        // a blank. Without it two keys would fuse into one, and a doubled blank would add an empty
        // key.
        const QStringList expected = QString::fromLatin1(ALL_KEYS).split(u' ');
        const QSet<QString> expected_set(expected.begin(), expected.end());
        // A key listed twice collapses in the set and brings the size below 211.
        QCOMPARE(expected_set.size(), 211);
        QCOMPARE(fr - expected_set, QSet<QString>{});  // no stray key
        QCOMPARE(expected_set - fr, QSet<QString>{});  // none missing

        // Lower-case words joined by single underscores: "ab_set_a" fits, while a digit, a capital
        // or an underscore at either end does not.
        static const QRegularExpression key_shape(QStringLiteral("^[a-z]+(_[a-z]+)*$"));
        for (const QString &k : fr) QVERIFY2(key_shape.match(k).hasMatch(), qPrintable(k));
    }

    // The rows walk the three steps of a lookup: the current language, then French, then the key
    // itself.
    void lookup_falls_back_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // current language
        QTest::newRow("de ready") << "de" << "ready" << "● BEREIT";
        QTest::newRow("en ready") << "en" << "ready" << "● READY";
        QTest::newRow("fr ready") << "fr" << "ready" << "● PRÊT";
        // only French holds it: the French text, empty, rather than the key
        QTest::newRow("en scene_event") << "en" << "scene_event" << "";
        QTest::newRow("de scene_event") << "de" << "scene_event" << "";
        QTest::newRow("fr scene_event") << "fr" << "scene_event" << "";
        // no table holds it: the key itself
        QTest::newRow("fr unknown") << "fr" << "no_such_key" << "no_such_key";
        QTest::newRow("en unknown") << "en" << "no_such_key" << "no_such_key";
        // Shaped like a real key but in no table, so it must come back unchanged.
        QTest::newRow("de unknown") << "de" << "hotkey_play" << "hotkey_play";
        QTest::newRow("empty key") << "de" << "" << "";
        // The expected text has no ●, which tells the returned key apart from the English text "●
        // READY" stored under "ready".
        QTest::newRow("case matters") << "en" << "READY" << "READY";
    }
    void lookup_falls_back() {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        set_lang(lang);
        // Makes sure the switch took place; rows whose result is the same in all languages would
        // otherwise pass in the wrong one.
        QCOMPARE(current_lang(), lang);
        // The string view only points at these bytes, so they need a named variable that lives
        // until T has returned.
        const QByteArray k = key.toUtf8();
        const QString got = T(std::string_view(k.constData(), size_t(k.size())));
        QCOMPARE(got, expected);
    }

    void every_key_resolves_in_every_language() {
        // French holds every key of the other two tables, so looping over its keys covers them
        // all.
        const auto &fr = table("fr").texts;
        for (const auto &t : TRANSLATIONS) {
            set_lang(QString::fromLatin1(t.code));
            for (const auto &[k, fr_text] : fr) {
                const auto it = t.texts.find(k);
                // Works out the expected text from the tables alone: the language's own text, or
                // the French one if it has none. Given the key sets above, only scene_event in
                // English and German takes the second way.
                const QString want = it != t.texts.end() ? it->second : fr_text;
                // The first mismatch ends the test, so the message names the language and key it
                // stopped at.
                QVERIFY2(T(k) == want, (std::string(t.code) + " " + k).c_str());
            }
        }
    }

    // A code must match exactly: no trimming, no change of case, no cutting "en_US" down to "en",
    // no completing "f" to "fr". The first two rows differ in that one string is null and the
    // other merely empty.
    void set_lang_ignores_unknown_codes_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        QTest::newRow("empty string") << QStringLiteral("");
        QTest::newRow("unknown") << QStringLiteral("xx");
        QTest::newRow("upper case") << QStringLiteral("EN");
        QTest::newRow("blank after") << QStringLiteral("fr ");
        QTest::newRow("region") << QStringLiteral("en_US");
        QTest::newRow("name") << QStringLiteral("english");
        QTest::newRow("prefix") << QStringLiteral("f");
    }
    void set_lang_ignores_unknown_codes() {
        QFETCH(QString, code);
        // Starts from German, not from the French default, so that a fall back to French, or "EN"
        // taken as English, would show.
        set_lang(QStringLiteral("de"));
        QVERIFY(!is_known_lang(code));
        set_lang(code);
        QCOMPARE(current_lang(), QStringLiteral("de"));
        QCOMPARE(T("ready"), QStringLiteral("● BEREIT"));
        // A refused code must not block the valid ones that follow.
        set_lang(QStringLiteral("en"));
        QCOMPARE(T("ready"), QStringLiteral("● READY"));
        set_lang(QStringLiteral("fr"));
        QCOMPARE(T("ready"), QStringLiteral("● PRÊT"));
    }

    // Spells out chosen texts in full, so an accidental edit of a table shows up here.
    // Placeholders stay as they are: T returns the %1 in notes_too_long unfilled.
    void exact_texts_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        struct Case {
            const char *key, *fr, *en, *de;
        };
        const Case cases[] = {
            {"ready", "● PRÊT", "● READY", "● BEREIT"},
            {"playing", "▶  LECTURE", "▶  PLAYING", "▶  WIEDERGABE"},
            {"paused", "⏸  PAUSE", "⏸  PAUSED", "⏸  PAUSIERT"},
            {"stopped", "⏹  ARRÊT", "⏹  STOPPED", "⏹  GESTOPPT"},
            {"loaded", "⏏  CHARGÉ", "⏏  LOADED", "⏏  GELADEN"},
            {"fading", "🌅  FADE OUT…", "🌅  FADING…", "🌅  FADE OUT…"},
            {"finished", "✓  FIN", "✓  DONE", "✓  FERTIG"},
            {"fade_at", "Fade-out à", "Fade-out at", "Fade-out bei"},
            {"fade_urgent", "⚡ FADE dans", "⚡ FADE in", "⚡ FADE in"},
            {"fade_warn", "⏳ Fade dans", "⏳ Fade in", "⏳ Fade in"},
            {"fade_in_sec", "s", "s", "s"},
            {"sleep_active", "⏰ Arrêt dans", "⏰ Stop in", "⏰ Stopp in"},
            {"event_timer", "⏱  --:--", "⏱  --:--", "⏱  --:--"},
            {"tracks", "piste(s)", "track(s)", "Titel"},
            {"total_dur", "Durée totale :", "Total duration:", "Gesamtdauer:"},
            {"hist_total", "Total :", "Total:", "Gesamt:"},
            {"hist_played", "piste(s) jouée(s)", "track(s) played", "Titel gespielt"},
            {"setlist_loaded", "piste(s) chargée(s).", "track(s) loaded.", "Titel geladen."},
            {"notes_title", "📝  Notes — ", "📝  Notes — ", "📝  Notizen — "},
            {"notes_too_long", "Notes trop longues pour être modifiées ici (%1 caractères) : elles restent telles quelles.",
             "Notes too long to edit here (%1 characters): they stay as they are.",
             "Notizen zu lang, um sie hier zu bearbeiten (%1 Zeichen): sie bleiben unverändert."},
            {"yes", "Oui", "Yes", "Ja"},
            {"no", "Non", "No", "Nein"},
            {"no_track_sel", "Sélectionne une piste d'abord.", "Select a track first.",
             "Wähle zuerst einen Titel aus."},
            {"lock_warn_title", "🔒  Lecture en cours", "🔒  Playback in progress", "🔒  Wiedergabe läuft"},
            {"confirm_clear", "Vider la playlist ?", "Clear playlist?", "Playlist leeren?"},
            {"duplicate_msg", "Ce fichier est déjà dans la liste.", "This file is already in the list.",
             "Diese Datei ist bereits in der Liste."},
            {"reinit_err", "Erreur redémarrage moteur.", "Audio engine restart error.",
             "Fehler beim Neustart der Audio-Engine."},
            {"setlist_saved", "💾  Setlist sauvegardée", "💾  Setlist saved", "💾  Setliste gespeichert"},
            {"audio_warn", "⚠ Modifier ces paramètres nécessite un redémarrage du moteur audio.",
             "⚠ Changing these settings requires an audio engine restart.",
             "⚠ Diese Einstellungen erfordern einen Neustart der Audio-Engine."},
            {"theme_warn", "⚠ Le thème s'applique au prochain démarrage.", "⚠ Theme applies on next launch.",
             "⚠ Das Thema wird beim nächsten Start angewendet."},
            {"scene_close", "[ESC] Fermer le mode scène", "[ESC] Close stage mode", "[ESC] Bühnenmodus schließen"},
            {"no_folder", "  Aucun dossier chargé", "  No folder loaded", "  Kein Ordner geladen"},
            {"scene_mode", "🖥  Scène", "🖥  Stage", "🖥  Bühne"},
            {"app_title", "DJ Tavrel — Competition Player v5", "DJ Tavrel — Competition Player v5",
             "DJ Tavrel — Competition Player v5"},
            {"lock_warn_msg", "Une musique joue.\nArrête-la d'abord.\n(Paramètre : Bloquer le chargement)",
             "A track is playing.\nStop it first.\n(Setting: Lock loading during playback)",
             "Ein Titel wird gespielt.\nZuerst stoppen.\n(Einstellung: Ladesperre)"},
            {"unsaved_msg", "La setlist a été modifiée.\nSauvegarder avant de quitter ?",
             "Setlist was modified.\nSave before quitting?", "Setliste wurde geändert.\nVor dem Beenden speichern?"},
            {"reset_msg", "Remettre à zéro la session ?\n(Historique, timer, cue points effacés)",
             "Reset session?\n(History, timer, cue points cleared)",
             "Session zurücksetzen?\n(Verlauf, Timer, Cue-Punkte gelöscht)"},
            {"cannot_read", "Impossible de lire :\n", "Cannot read:\n", "Kann nicht abspielen:\n"},
            {"export_ok", "Exporté :\n", "Exported:\n", "Exportiert:\n"},
            {"fade_auto_off", "Fade-out automatique désactivé", "Automatic fade-out off",
             "Automatisches Ausblenden aus"},
            {"scene_event", "", "", ""},
            {"warn_history_log", "⚠ Historique du jour non écrit", "⚠ Day's history not written",
             "⚠ Tagesverlauf nicht geschrieben"},
        };
        for (const Case &c : cases) {
            // Same order as TRANSLATIONS; i picks both the text and the language code. Each case
            // thus becomes three rows, named like "fr ready", "en ready" and "de ready".
            const char *texts[] = {c.fr, c.en, c.de};
            for (int i = 0; i < 3; ++i) {
                const char *code = TRANSLATIONS[size_t(i)].code;
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(code), QLatin1String(c.key))))
                    << QString::fromLatin1(code) << QString::fromLatin1(c.key) << QString::fromUtf8(texts[i]);
            }
        }
    }
    void exact_texts() {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        set_lang(lang);
        QCOMPARE(T(key.toStdString()), expected);
    }

    // The dependency warning ends in the start of an install command; the caller appends
    // package names, so the text must end in exactly one blank after "install".
    void deps_msg_shape_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("first_line");
        QTest::newRow("fr") << "fr" << "Installe ces packages puis relance :";
        QTest::newRow("en") << "en" << "Install these packages then restart:";
        QTest::newRow("de") << "de" << "Installiere diese Pakete und starte neu:";
    }
    void deps_msg_shape() {
        QFETCH(QString, lang);
        QFETCH(QString, first_line);
        set_lang(lang);
        const QString msg = T("deps_msg");
        const QStringList lines = msg.split(u'\n');
        // Two line breaks in a row give three parts: the sentence, an empty line and the command.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], first_line);
        QCOMPARE(lines[1], QString());
        QCOMPARE(lines[2], QStringLiteral("sudo apt install "));
        // Appends a package name as a caller would, to show that the whole command comes out with
        // one blank before the name.
        QCOMPARE(msg + QStringLiteral("libsdl2-mixer-2.0-0"),
                 first_line + QStringLiteral("\n\nsudo apt install libsdl2-mixer-2.0-0"));
    }

    void no_audio_lib_names_the_library() {
        for (const auto &t : TRANSLATIONS) {
            // Looks in each table itself instead of calling T, which would cover a missing text
            // with the French one.
            const auto it = t.texts.find("no_audio_lib");
            QVERIFY2(it != t.texts.end(), t.code);
            const QString &text = it->second;
            QVERIFY2(text.contains(QLatin1String("SDL2_mixer")), t.code);
            QVERIFY2(!text.contains(u'\n'), t.code);
        }
    }

    // These characters look like a plain blank or like nothing in an editor, yet make two texts
    // unequal. They would also mislead the decoration helpers: a variation selector after ⚠ is not
    // a symbol, so leading_decoration would stop before the blank.
    void texts_hold_no_invisible_characters() {
        for (const auto &t : TRANSLATIONS)
            for (const auto &[k, text] : t.texts) {
                const std::string where = std::string(t.code) + " " + k;
                QVERIFY2(!text.contains(QChar(0x00A0)), where.c_str());  // no-break space
                QVERIFY2(!text.contains(QChar(0x202F)), where.c_str());  // narrow no-break space
                QVERIFY2(!text.contains(QChar(0xFE0F)), where.c_str());  // emoji variation selector
                QVERIFY2(!text.contains(QChar(0xFE0E)), where.c_str());  // text variation selector
                QVERIFY2(!text.contains(u'\t') && !text.contains(u'\r'), where.c_str());
                // This character stands where bytes could not be decoded, so finding it means the
                // text was damaged on its way into the table.
                QVERIFY2(!text.contains(QChar::ReplacementCharacter), where.c_str());
                // Only scene_event is empty; an empty text anywhere else is a lost translation.
                QVERIFY2(text.isEmpty() == (k == "scene_event"), where.c_str());
            }
    }

    // French and German are worded after the English: the same symbols and blanks around the
    // words, and capitals wherever the English is in capitals.
    void translations_follow_the_english_form() {
        // Goes by the English keys, so scene_event, which English lacks, is not compared.
        const auto &en = table("en").texts;
        for (const char *code : {"fr", "de"}) {
            for (const auto &[k, en_text] : en) {
                const std::string where = std::string(code) + " " + k;
                const auto &texts = table(code).texts;
                const auto it = texts.find(k);
                QVERIFY2(it != texts.end(), where.c_str());
                const QString &text = it->second;
                // "⚡ FADE dans" and "⚡ FADE in" both start with "⚡ "; a different symbol or number
                // of blanks fails.
                QVERIFY2(leading_decoration(text) == leading_decoration(en_text), where.c_str());
                QVERIFY2(trailing_decoration(text) == trailing_decoration(en_text), where.c_str());
                // Counts breaks inside the text too, which the two checks above do not reach:
                // lock_warn_msg has two in each language.
                QVERIFY2(text.count(u'\n') == en_text.count(u'\n'), where.c_str());
                // Works one way only: capitals in English demand capitals in the translation, but
                // a translation may be in capitals where the English is not.
                if (all_caps(en_text)) QVERIFY2(all_caps(text), where.c_str());
            }
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included after the class.
DJ_TEST_MAIN(TestI18n)
#include "test_i18n.moc"
