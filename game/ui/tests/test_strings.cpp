// The string packs against files written by tools/stringpack/barwriter.py:
// lookups by id, by table and index and by name, their error texts, tables
// that are not wanted or not stored, the language switch, and damaged files.
#include "UiTestSupport.h"

#include "engine/testing/LogCatcher.h"
#include "flash/script/flint_function.h"

#include <cstring>
#include <string>

namespace
{

using ui_test::runWriter;

class Strings : public ui_test::GameWithStrings
{
};

std::string text(const char* s)
{
    return s ? s : "(null)";
}

TEST_F(Strings, TheGameStartsWithEnglishAndTheNames)
{
    EXPECT_EQ(strings->m_language, 1);
    // The currency sign: table 6 (General), string 214.
    EXPECT_EQ(text(strings->GetString(0x600D6)), "UK 6.214");
    EXPECT_EQ(text(strings->GetString(6, 376)), "UK 6.376");
    EXPECT_EQ(text(strings->GetString("Credits", 3)), "UK 7.3");
    EXPECT_EQ(text(strings->GetStringPath(0x20005)), "T2_5");
    EXPECT_EQ(text(strings->GetStringPath("MENU_TEXTS", 5)), "T2_5");
    EXPECT_EQ(text(strings->GetLanguageString()), "english");
}

TEST_F(Strings, BadLookupsAnswerTheFixedTexts)
{
    struct Case
    {
        const char* what;
        const char* got;
        const char* expected;
    };
    const Case cases[] = {
        {"id -1", strings->GetString(-1), nullptr},
        {"table 15", strings->GetString(0xF0000), "ERR!!"},
        {"negative id", strings->GetString(-2), "ERR!!"},
        {"index at the table's count", strings->GetString(6, 377), "ERR: INDEX OVER LIMIT!!!"},
        {"negative index", strings->GetString(6, -5), "ERR: INDEX OVER LIMIT!!!"},
        {"table 15 by index", strings->GetString(15, 0), "ERR!!"},
        {"unknown table name", strings->GetString("General ", 1), "ERR!!"},
        {"name path of table 15", strings->GetStringPath(0xF0000), "ERR!!"},
        {"name path over the count", strings->GetStringPath(2, 75), "ERR: INDEX OVER LIMIT!!!"},
        {"empty name", strings->GetString("MENU_TEXTS", ""), nullptr},
        {"unknown name", strings->GetString("MENU_TEXTS", "T2_99"), nullptr},
        {"name of another table", strings->GetString("MENU_TEXTS", "T3_1"), nullptr},
        {"name in an unknown table", strings->GetString("menu_texts", "T2_5"), nullptr},
    };
    for (const Case& c : cases)
    {
        if (c.expected)
            EXPECT_EQ(text(c.got), c.expected) << c.what;
        else
            EXPECT_EQ(c.got, nullptr) << c.what;
    }
    EXPECT_EQ(text(strings->GetString("MENU_TEXTS", "T2_5")), "UK 2.5");
    EXPECT_EQ(strings->GetTableID("Car_Models"), 12);
    EXPECT_EQ(strings->GetTableID("car_models"), -1);
    EXPECT_EQ(strings->GetIdxInTable(12, "T12_41"), 41);
    EXPECT_EQ(strings->GetIdxInTable(12, "T12_42"), -1);
    EXPECT_EQ(strings->GetTableLength("nothing"), 0);
}

// A pack with fewer strings than its table's count answers the limit text
// past its own strings, by id as by index, instead of reading past them.
TEST_F(Strings, LookupsStayInsideAShortPack)
{
    ASSERT_TRUE(runWriter(R"(
t = b.sample_tables('UK')
t[6] = ['dollar', 'euro']
b.write('UK.bar', t)
)"));
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString(0x60001)), "euro");
    EXPECT_EQ(text(strings->GetString(0x600D6)), "ERR: INDEX OVER LIMIT!!!");
    EXPECT_EQ(text(strings->GetString(6, 2)), "ERR: INDEX OVER LIMIT!!!");
    EXPECT_EQ(text(strings->GetString(0x6FFFF)), "ERR: INDEX OVER LIMIT!!!");
}

TEST_F(Strings, AWrongPackCountIsRefusedAndKeepsTheTexts)
{
    ASSERT_TRUE(runWriter("b.write('UK.bar', [['new']] * 15, count=14)"));
    travik::test::CLogCatcher log;
    EXPECT_EQ(strings->RefreshPacks(1), -3);
    EXPECT_EQ(strings->InitStrings(1), -1);
    EXPECT_TRUE(log.contains("UK.bar"));
    EXPECT_EQ(text(strings->GetString(0x20005)), "UK 2.5");
}

TEST_F(Strings, AMissingFileGivesMinusTwo)
{
    strings->SetLanguage("french");
    EXPECT_EQ(strings->RefreshPacks(1), -2);
    EXPECT_EQ(strings->m_language, 2);
}

// A table of size 0 is not stored at all: the next one follows at once.
TEST_F(Strings, AnEmptyPackTakesNoBytes)
{
    ASSERT_TRUE(runWriter(R"(
t = b.sample_tables('UK')
t[3] = []
data = b.pack_file(t)
full = b.sample_tables('UK')
assert len(data) == len(b.pack_file(full)) - 2 - 2 * 11 - sum(len(s) + 1 for s in full[3])
open('UK.bar', 'wb').write(data)
)"));
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString(3, 0)), "!!NOT LOADED!!");
    EXPECT_EQ(text(strings->GetString(4, 117)), "UK 4.117");
    EXPECT_EQ(text(strings->GetString(14, 27)), "UK 14.27");
}

// A stored pack whose string count is 0 but which carries a text block (a
// size above 0): its block is passed over, so that the tables after it read
// their own texts, in both files, and the start-up load says so truly.
TEST_F(Strings, APackWithoutStringsButWithATextBlockIsPassedOver)
{
    ASSERT_TRUE(runWriter(R"(
for name, lang in (('ID.bar', 'ID'), ('UK.bar', 'UK')):
    t = b.sample_tables(lang)
    t[3] = []
    data = b.pack_file(t, blocks={3: b'orphan text\0another\0'})
    assert data[62 + sum(2 + 2 * len(t[i]) + len(b.text_block(t[i])[0]) for i in range(3)):][:2] == b'\0\0'
    open(name, 'wb').write(data)
)"));
    ASSERT_EQ(strings->InitStrings(1), 0);
    EXPECT_EQ(text(strings->GetString(3, 0)), "!!NOT LOADED!!");
    EXPECT_EQ(text(strings->GetString(4, 0)), "UK 4.0");
    EXPECT_EQ(text(strings->GetString(4, 117)), "UK 4.117");
    EXPECT_EQ(text(strings->GetString(0x600D6)), "UK 6.214");
    EXPECT_EQ(text(strings->GetString(14, 27)), "UK 14.27");
    EXPECT_EQ(text(strings->GetStringPath(14, 27)), "T14_27");
    EXPECT_EQ(text(strings->GetString("General", "T6_214")), "UK 6.214");
    EXPECT_EQ(strings->GetTableLength("CUP_NAME"), 0);
}

TEST_F(Strings, AnUnwantedTableIsNotLoadedButKeepsItsLength)
{
    ASSERT_TRUE(runWriter(R"(
t = b.sample_tables('ID')
t[7] = ['credit_a', 'credit_b', 'credit_c']
b.write('ID.bar', t)
)"));
    strings->m_wanted[7] = 0;
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString(7, 0)), "!!NOT LOADED!!");
    EXPECT_EQ(text(strings->GetStringPath(7, 0)), "!!NOT LOADED!!");
    EXPECT_EQ(strings->GetString("Credits", "credit_a"), nullptr);
    // The count read from "ID.bar", not the table's 126.
    EXPECT_EQ(strings->GetTableLength("Credits"), 3);
    EXPECT_EQ(text(strings->GetString(8, 11)), "UK 8.11");

    strings->m_wanted[7] = 1;
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString("Credits", "credit_c")), "UK 7.2");

    strings->FreeAllPack();
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString(0x600D6)), "!!NOT LOADED!!");
    EXPECT_EQ(strings->GetTableLength("Credits"), 3);
}

TEST_F(Strings, MenuStringsComeAndGoAroundTheMenuTables)
{
    ASSERT_EQ(strings->FreeMenuStrings(), 0);
    EXPECT_EQ(text(strings->GetString(0, 0)), "!!NOT LOADED!!");
    EXPECT_EQ(text(strings->GetString(12, 0)), "!!NOT LOADED!!");
    for (int table : {1, 2, 6, 8, 14})
        EXPECT_EQ(text(strings->GetString(table, 0)), "UK " + std::to_string(table) + ".0");
    ASSERT_EQ(strings->LoadMenuStrings(), 0);
    EXPECT_EQ(text(strings->GetString(12, 0)), "UK 12.0");
}

TEST_F(Strings, TheLanguageSwitchesAtTheNextRefresh)
{
    strings->SetLanguage("german");
    EXPECT_EQ(strings->m_language, 3);
    EXPECT_EQ(text(strings->GetString(0x20005)), "UK 2.5");
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString(0x20005)), "DE 2.5");
    EXPECT_EQ(text(strings->GetString("MENU_TEXTS", "T2_5")), "DE 2.5");
    EXPECT_EQ(text(strings->GetLanguageString()), "german");

    flint::as_value result;
    flint::fn_call call(&result, nullptr, nullptr, 0, 0);
    StringManager::NativeGetLanguage(call);
    EXPECT_EQ(std::string(result.to_string()), "german");

    // An unknown name selects the names of "ID.bar" and joins the map.
    strings->SetLanguage("klingon");
    EXPECT_EQ(strings->m_language, 0);
    ASSERT_EQ(strings->RefreshPacks(1), 0);
    EXPECT_EQ(text(strings->GetString(0x20005)), "T2_5");
    EXPECT_EQ(text(strings->GetLanguageString()), "klingon");
}

// Only a damaged profile holds an index outside the languages: English.
TEST_F(Strings, ALanguageIndexOutsideTheTableReadsEnglish)
{
    ASSERT_TRUE(runWriter("b.write('UK.bar', [['english %d' % t] for t in range(15)])"));
    for (int language : {10, -7, 0x7FFFFFFF})
    {
        strings->m_language = language;
        ASSERT_EQ(strings->RefreshPacks(1), 0) << language;
        EXPECT_EQ(text(strings->GetString(0x30000)), "english 3") << language;
    }
}

// Damaged files: the layout is checked before anything changes, so a file
// whose tables run past its end is refused whole; a table whose texts leave
// their block is refused alone. Each refusal says so in the log.
TEST_F(Strings, DamagedFilesAreRefused)
{
    struct Case
    {
        const char* name;
        const char* python;
        int result;
        bool table6Kept;
    };
    const Case cases[] = {
        {"cut in the header", "d = d[:40]", -3, false},
        {"cut in the last table", "d = d[:-3]", -3, false},
        {"string count past the file", "d = b.pack_file(t, string_counts={14: 60000})", -3, false},
        {"size past the file", "d = b.pack_file(t, sizes={2: 0x7FFFFFF0})", -3, false},
        {"empty file", "d = b''", -3, false},
        {"offset past the block", "d = b.pack_file(t, offsets={6: [0, 1, 0xFFF0] + [0] * 374})", 0, true},
        {"last text not ended", "d = b.pack_file(t, blocks={6: b'a\\0b\\0c'}, offsets={6: [0, 2, 4] + [0] * 374})",
         0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runWriter(std::string("t = b.sample_tables('DE')\nd = b.pack_file(t)\n") + c.python +
                              "\nopen('DE.bar', 'wb').write(d)"));
        strings->SetLanguage("english");
        ASSERT_EQ(strings->RefreshPacks(1), 0);
        strings->SetLanguage("german");
        travik::test::CLogCatcher log;
        EXPECT_EQ(strings->RefreshPacks(1), c.result);
        EXPECT_TRUE(log.contains("DE.bar"));
        if (c.result < 0)
        {
            // Nothing of the file was taken.
            EXPECT_EQ(text(strings->GetString(0x20005)), "UK 2.5");
            continue;
        }
        EXPECT_EQ(text(strings->GetString(0x60000)), "!!NOT LOADED!!");
        EXPECT_EQ(text(strings->GetString(0x70000)), "DE 7.0");
    }
}

} // namespace
