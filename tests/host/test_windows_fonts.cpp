// The fonts of the Windows install folder draw every character of the program's texts: each
// character of the string and character literals of app/ and host/ has a glyph in one of the
// families that dravix.exe makes its application font (read from the font files themselves with
// FreeType). A character none of them has sends Qt to the system's fonts, which under wine
// include the host's colour emoji font, whose engine ends the program. A new text that needs
// another glyph fails here.
#include "testkit/source_texts.h"

#include "host/platform/windows/shipped_fonts.h"

#include <QDir>
#include <QTest>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

namespace {

struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<FT_FaceRec_, FaceCloser>;

} // namespace

class TestWindowsFonts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(FT_Init_FreeType(&m_library), 0); }
    void cleanupTestCase()
    {
        m_faces.clear();
        FT_Done_FreeType(m_library);
    }

    // What the scan takes from a source: literals of every kind, escapes decoded, comments and
    // byte strings left out.
    void literalsOfASource()
    {
        // (Written with ordinary literals: moc passes over a file with a raw one holding quotes.)
        const QByteArray source = "\n"
                                  "// \"注释\" is a comment\n"
                                  "/* \"块注释\n"
                                  "   也是\" */\n"
                                  "auto a = QStringLiteral(\"📷 补拍\");  const int n = 1'000'000;\n"
                                  "auto b = u'✕'; auto c = \"\\u2713\\U0001F4C5 \\xE2\\x9C\\x85\";\n"
                                  "auto d = R\"x(原样 \"引号\")x\"; auto e = \"\\x1B\\x40\\xFF\";\n"
                                  "auto f = \"a\\\"b\"; auto g = '\\'';\n";
        QStringList texts;
        QList<int> lines;
        for (const SourceLiteral &literal : sourceLiterals(source)) {
            texts << literal.text;
            lines << literal.line;
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("📷 补拍"), QStringLiteral("✕"), QStringLiteral("✓📅 ✅"),
                                     QStringLiteral("原样 \"引号\""), QStringLiteral("a\"b"), QStringLiteral("'")}));
        QCOMPARE(lines, (QList<int>{5, 6, 6, 7, 8, 8}));
    }

    void shippedFontsDrawEveryText()
    {
        const QString install = qEnvironmentVariable("DRAVIX_WINDOWS_INSTALL");
        if (install.isEmpty())
            QSKIP("DRAVIX_WINDOWS_INSTALL is unset (scripts/test-windows sets it)");
        const QDir fonts(install + QStringLiteral("/fonts"));
        QStringList families;
        for (const QString &name : fonts.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.ttc"), QStringLiteral("*.otf")}, QDir::Files)) {
            const QByteArray path = QFile::encodeName(fonts.filePath(name));
            FT_Face first = nullptr;
            QVERIFY2(FT_New_Face(m_library, path.constData(), 0, &first) == 0, path.constData());
            const FT_Long count = first->num_faces;
            FT_Done_Face(first);
            for (FT_Long index = 0; index < count; ++index) {
                FT_Face face = nullptr;
                QVERIFY2(FT_New_Face(m_library, path.constData(), index, &face) == 0, path.constData());
                const QString family = QString::fromUtf8(face->family_name);
                families << family;
                bool text = false;
                for (const char *shipped : kShippedTextFamilies)
                    text = text || family == QLatin1String(shipped);
                if (text)
                    m_faces.emplace_back(face);
                else
                    FT_Done_Face(face);
            }
        }
        for (const char *shipped : kShippedTextFamilies)
            QVERIFY2(families.contains(QLatin1String(shipped)), qPrintable(QStringLiteral("%1 is not in %2: %3")
                                                                               .arg(QLatin1String(shipped), fonts.path(), families.join(u','))));
        QVERIFY2(families.contains(QLatin1String(kShippedMonoFamily)), qPrintable(families.join(u',')));

        const QMap<char32_t, QString> characters =
            sourceTextCharacters(qEnvironmentVariable("DRAVIX_SOURCE_DIR"), {QStringLiteral("app"), QStringLiteral("host")});
        // The scan found the texts: the orders tab's camera and calendar among them.
        QVERIFY(characters.contains(U'📷') && characters.contains(U'📅') && characters.contains(U'订'));
        QStringList missing;
        for (auto it = characters.cbegin(); it != characters.cend(); ++it) {
            bool drawn = false;
            for (const Face &face : m_faces)
                drawn = drawn || FT_Get_Char_Index(face.get(), FT_ULong(it.key())) != 0;
            if (!drawn)
                missing << QStringLiteral("U+%1 %2 (%3)")
                               .arg(QString::number(uint(it.key()), 16).toUpper().rightJustified(4, u'0'),
                                    QString::fromUcs4(&it.key(), 1), it.value());
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no shipped font draws ") + missing.join(QStringLiteral("; "))));
    }

private:
    FT_Library m_library = nullptr;
    std::vector<Face> m_faces;
};

QTEST_GUILESS_MAIN(TestWindowsFonts)
#include "test_windows_fonts.moc"
