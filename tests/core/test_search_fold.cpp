/*
 * Checks the folding used for search: text becomes a UTF-16 string in lower case, decomposed and
 * without its accents. There are two ways in, one for a QString and one for UTF-8 bytes, and they
 * have to agree, or text folded one way would not match the same text folded the other way.
 */
#include "support/test_env.h"

#include "core/search_fold.h"

using namespace dj;

class TestSearchFold : public QObject {
    Q_OBJECT
private slots:
    void folds_case_and_accents_data();
    void folds_case_and_accents();
    void utf8_and_text_fold_alike_data();
    void utf8_and_text_fold_alike();
    void bytes_that_are_not_utf8_are_skipped();
};

void TestSearchFold::folds_case_and_accents_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii lower-cased") << "Jive BUNNY 42" << "jive bunny 42";
    QTest::newRow("accents dropped") << QString::fromUtf8("Été à Paris") << "ete a paris";
    QTest::newRow("decomposed accents too") << QString::fromUtf8("E\u0301te\u0301") << "ete";
    QTest::newRow("tilde and cedilla") << QString::fromUtf8("Ñandú Façade") << "nandu facade";
    QTest::newRow("cyrillic lower-cased") << QString::fromUtf8("ТАНГО") << QString::fromUtf8("танго");
    // This letter decomposes into и and a combining breve, which is dropped like an accent, so the
    // two letters fold alike.
    QTest::newRow("cyrillic short i loses its breve") << QString::fromUtf8("Й") << QString::fromUtf8("и");
    QTest::newRow("dotted capital I") << QString::fromUtf8("İstanbul") << "istanbul";
    // Full Unicode case folding would give "ss"; here the letter is kept, so "strasse" does not
    // fold to the same text.
    QTest::newRow("sharp s stays") << QString::fromUtf8("Straße") << QString::fromUtf8("straße");
    QTest::newRow("greek tonos") << QString::fromUtf8("ΆΝΝΑ") << QString::fromUtf8("αννα");
    QTest::newRow("no decomposition: o with stroke") << QString::fromUtf8("Ø") << QString::fromUtf8("ø");
    // The syllable splits into three letters. None of them is a combining accent, so all three
    // stay.
    QTest::newRow("hangul syllable to its letters") << QString::fromUtf8("한") << QString::fromUtf8("\u1112\u1161\u11ab");
    QTest::newRow("outside the basic plane kept") << QString::fromUtf8("🎵 Río") << QString::fromUtf8("🎵 rio");
    // Built from a QChar because a string literal would end at the NUL.
    QTest::newRow("NUL dropped") << QString(QChar(0)) + "a" << "a";
    QTest::newRow("lone surrogate kept") << QString(QChar(0xD800)) + "A" << QString(QChar(0xD800)) + "a";
    QTest::newRow("empty") << "" << "";
}

void TestSearchFold::folds_case_and_accents() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    const std::u16string got = search_fold(text);
    QCOMPARE(QString::fromStdU16String(got), folded);
}

void TestSearchFold::utf8_and_text_fold_alike_data() {
    QTest::addColumn<QString>("text");
    // The Roman numeral has a lower-case form of its own, and the ligature splits only under
    // compatibility decomposition. Whatever the folding does with them, both ways in must do the
    // same.
    for (const char *s : {"Été", "Ünïcödé Ça", "ТАНГО Ёлка", "한국 노래", "🎵Ⅻ ﬁ", "plain"})
        QTest::newRow(s) << QString::fromUtf8(s);
}

void TestSearchFold::utf8_and_text_fold_alike() {
    QFETCH(QString, text);
    std::u16string from_utf8;
    append_search_fold(text.toStdString(), from_utf8);
    QCOMPARE(QString::fromStdU16String(from_utf8), QString::fromStdU16String(search_fold(text)));
    // Folding is stable: a folded text folds to itself.
    QCOMPARE(QString::fromStdU16String(search_fold(QString::fromStdU16String(from_utf8))),
             QString::fromStdU16String(from_utf8));
}

void TestSearchFold::bytes_that_are_not_utf8_are_skipped() {
    std::u16string out;
    // Byte E9 announces a longer sequence, but a space follows: only E9 goes and the space stays.
    // C3 A9 is a whole é and folds to "e". The final C3 lacks its second byte and is dropped,
    // which leaves "caf et".
    append_search_fold(std::string("caf\xe9 \xc3\xa9t\xc3", 9), out);
    QCOMPARE(QString::fromStdU16String(out), QStringLiteral("caf et"));
}

DJ_TEST_MAIN(TestSearchFold)
#include "test_search_fold.moc"
