// What the Windows build does when files are dropped on it, in the parts every build compiles.
#include "cli/drop_launch.h"

#include <gtest/gtest.h>

#include <set>

// One or more file names count as a drop. An option, a lone dash, a command word such as sample or
// check, an empty argument or no arguments at all makes the whole list an ordinary command line,
// even with a file name in it.
TEST(DropLaunch, OnlyFileNamesAreADrop) {
    const struct {
        std::vector<std::string> args;
        bool drop;
    } cases[] = {
        {{"C:\\Videos\\clip.mp4"}, true},
        {{"C:\\Videos\\a.mp4", "D:\\b.mkv"}, true},
        {{"clip.mp4"}, true},
        {{}, false},
        {{"clip.mp4", "-o", "out.mp4"}, false},
        {{"clip.mp4", "--settings", "1,2,3,4,1,1,1,0,0"}, false},
        {{"--help"}, false},
        {{"-"}, false},
        {{"sample", "out.mp4"}, false},
        {{"check", "masked.mp4"}, false},
        {{"clip.mp4", ""}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible in a failure message: the last case prints
        // [clip.mp4][].
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(IsDropLaunch(c.args), c.drop) << shown;
    }
}

// Only the last extension of the file name gives way to .masked.mp4, whatever it was. A dot in a
// folder name is no extension, and a name that merely starts with a dot is kept whole.
TEST(DropLaunch, MaskedNameIsBesideTheInputAndNeverATakenOne) {
    const struct {
        const char* input;
        std::set<std::string> taken;
        const char* name;
    } cases[] = {
        {"C:\\Videos\\clip.mp4", {}, "C:\\Videos\\clip.masked.mp4"},
        {"C:\\Videos\\clip.mov", {}, "C:\\Videos\\clip.masked.mp4"},
        {"C:\\Videos\\録画 2024.06.01.mkv", {}, "C:\\Videos\\録画 2024.06.01.masked.mp4"},
        {"C:\\Videos.old\\clip", {}, "C:\\Videos.old\\clip.masked.mp4"},
        {"D:clip.mp4", {}, "D:clip.masked.mp4"},
        {"/home/u/.hidden", {}, "/home/u/.hidden.masked.mp4"},
        {"C:\\v\\a.mp4", {"C:\\v\\a.masked.mp4"}, "C:\\v\\a.masked (2).mp4"},
        {"C:\\v\\a.mp4", {"C:\\v\\a.masked.mp4", "C:\\v\\a.masked (2).mp4"}, "C:\\v\\a.masked (3).mp4"},
    };
    for (const auto& c : cases) {
        // The set stands in for the disk, so no files are needed. With a.masked.mp4 and a.masked
        // (2).mp4 both taken, the expected name is a.masked (3).mp4.
        const auto taken = [&](const std::string& name) { return c.taken.count(name) > 0; };
        EXPECT_EQ(MaskedName(c.input, taken), c.name) << c.input;
    }
}

// A byte order mark, comment lines, blank lines and a leading --settings are skipped, and spaces
// are trimmed at the ends but kept between values. Later lines such as 9,9 are ignored. Text
// without a settings line gives empty values and no error, while a bad line gives an error and
// still returns its values.
TEST(DropLaunch, SettingsFileGivesItsFirstLineAsSettingsTakesIt) {
    const struct {
        const char* text;
        const char* values;
        bool error;
    } cases[] = {
        {"170,595,853,496,3,1,2,0,0\n", "170,595,853,496,3,1,2,0,0", false},
        {"\xEF\xBB\xBF# from the page\r\n\r\n  170, 595, 853, 496, 1, 5, 3, 20, 20  \r\n9,9\r\n",
         "170, 595, 853, 496, 1, 5, 3, 20, 20", false},
        {"--settings 170,595,853,496,3,2,2,16,16", "170,595,853,496,3,2,2,16,16", false},
        {"--settings=170,595,853,496,3,2,2,16,16", "170,595,853,496,3,2,2,16,16", false},
        {"", "", false},
        {"# nothing but a comment\n\n", "", false},
        {"170,595,853", "170,595,853", true},
        {"170,595,853,496,4,1,2,0,0", "170,595,853,496,4,1,2,0,0", true},
        {"a,b,c,d,e,f,g,h,i", "a,b,c,d,e,f,g,h,i", true},
    };
    for (const auto& c : cases) {
        const SettingsLine line = ReadSettingsLine(c.text);
        EXPECT_EQ(line.values, c.values) << c.text;
        // Only whether there is an error is compared, so its wording can change freely.
        EXPECT_EQ(!line.error.empty(), c.error) << c.text << ": " << line.error;
    }
}

TEST(DropLaunch, ArgumentsMaskTheFileWithTheSettingsWhenThereAreAny) {
    // Empty settings leave out --settings altogether. The parentheses around the expected vector
    // keep the macro from splitting it at its commas.
    EXPECT_EQ(DropArguments("a.mp4", "a.masked.mp4", ""), (std::vector<std::string>{"a.mp4", "-o", "a.masked.mp4"}));
    EXPECT_EQ(DropArguments("a.mp4", "a.masked.mp4", "1,2,3,4,1,1,1,0,0"),
              (std::vector<std::string>{"a.mp4", "-o", "a.masked.mp4", "--settings", "1,2,3,4,1,1,1,0,0"}));
}
