// The command line: settings by flag, by name and number, the --settings list, and errors that
// name the setting and its range.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

#include "cli/media/presets.h"
#include "cli/options.h"
#include "plugin/filter_entry.h"

namespace {

// Gives argument lists to ParseArguments and checks either the Options it returns or the message
// of the UsageError it throws. Most tests walk a table of cases, adding the flags under test to a
// command line that is valid without them. The filter descriptor and the help text serve as second
// sources, so defaults, ranges and option names cannot drift apart between parser, filter and
// help. Args only turns literals into the vector of strings the parser takes.
std::vector<std::string> Args(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(Options, DefaultsAreTheDescriptorDefaults) {
    const Options o = ParseArguments(Args({"in.mp4", "-o", "out.mp4"}));
    const FilterDescriptor* d = GetFilterTable();
    // Compared slot by slot, so the parser's array must keep the descriptor's order as well as its
    // values.
    for (int i = 0; i < SettingCount; ++i) EXPECT_EQ(o.settings[i], d->setting_defaults[i]) << i;
    EXPECT_EQ(o.input, "in.mp4");
    EXPECT_EQ(o.output, "out.mp4");
    EXPECT_EQ(o.crf, 18);
    EXPECT_EQ(o.preset, "medium");
    EXPECT_FALSE(o.overwrite);
}

// One command line and the single setting it should change; setting is the index into
// Options::settings.
struct SettingCase {
    std::vector<std::string> flags;
    Setting setting;
    int32_t expected;
};

TEST(Options, EachSettingByFlag) {
    // A value may follow its flag as the next argument or after an equals sign. Fills go by number
    // or by name in any case: DarkBlue gives 2, the same value that the number 2 would.
    const SettingCase cases[] = {
        {{"--chat-x", "0"}, ChatX, 0},
        {{"--chat-y", "2000"}, ChatY, 2000},
        {{"--name-x=12"}, NameFieldX, 12},
        {{"--name-y", "7"}, NameFieldY, 7},
        {{"--type", "1"}, Type, 1},
        {{"--fill1", "magenta"}, Fill1, 5},
        {{"--fill1", "DarkBlue"}, Fill1, 2},
        {{"--fill1", "4"}, Fill1, 4},
        {{"--fill2", "blur"}, Fill2, 1},
        {{"--fill2", "black"}, Fill2, 3},
        {{"--fill2", "white"}, Fill2, 4},
        {{"--luma-tolerance", "500"}, LumaTolerance, 500},
        {{"--chroma-tolerance", "33"}, ChromaTolerance, 33},
        // Positions past the trackbar's 2000, for frames larger than the host's.
        {{"--chat-x", "2001"}, ChatX, 2001},
        {{"--name-x", "2559"}, NameFieldX, 2559},
        {{"--name-y=32767"}, NameFieldY, 32767},
        // Later flags win, also over --settings.
        {{"--settings", "1,2,3,4,2,5,3,6,7", "--type", "1"}, Type, 1},
        {{"--type", "1", "--settings", "1,2,3,4,2,5,3,6,7"}, Type, 2},
    };
    for (const SettingCase& c : cases) {
        std::vector<std::string> args = {"in.mp4", "-o", "out.mp4"};
        // The flags come after a complete command line, so a failure can only stem from them.
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const Options o = ParseArguments(args);
        EXPECT_EQ(o.settings[c.setting], c.expected) << c.flags[0];
        // The other settings keep their defaults unless --settings was given.
        if (c.flags[0] != "--settings" && c.flags[0] != "--type")
            for (int i = 0; i < SettingCount; ++i)
                if (i != c.setting) {
                    // Catches a flag that writes into a neighbour's slot or into more than its
                    // own.
                    EXPECT_EQ(o.settings[i], DefaultSettingValues()[i]) << c.flags[0] << " " << i;
                }
    }
}

TEST(Options, SettingsListInTheHostsOrder) {
    // The order is chat x and y, name field x and y, type, the two fills, then luma and chroma
    // tolerance. The values differ enough between slots that a swap of two positions would show.
    const Options o = ParseArguments(Args({"in.mp4", "-o", "o.mp4", "--settings", "170,595,853,496,3,1,2,0,0"}));
    EXPECT_EQ(o.settings, (SettingArray{170, 595, 853, 496, 3, 1, 2, 0, 0}));
    // Spaces before or after a number are allowed; the whole list is still one argument.
    const Options p = ParseArguments(Args({"in.mp4", "-o", "o.mp4", "--settings", "10, 20,30 ,40,2,4,5,499,1"}));
    EXPECT_EQ(p.settings, (SettingArray{10, 20, 30, 40, 2, 4, 5, 499, 1}));
    // The list takes positions past 2000 just as the single flags do, here 2559 for the name
    // field's x.
    const Options large = ParseArguments(Args({"in.mp4", "-o", "o.mp4", "--settings", "510,1785,2559,1507,3,1,2,0,0"}));
    EXPECT_EQ(large.settings, (SettingArray{510, 1785, 2559, 1507, 3, 1, 2, 0, 0}));
}

TEST(Options, LayoutFromAndPreviewScale) {
    const Options plain = ParseArguments(Args({"in.mp4", "-o", "o.mp4"}));
    EXPECT_FALSE(plain.layout_from.has_value()) << "positions are used as given unless asked";
    EXPECT_EQ(plain.preview_scale, 1.0);
    struct SizeCase {
        const char* text;
        FrameSize size;
    };
    // Width and height may be parted by x, X or a colon, and 1 and 32767 are both still accepted
    // as sides.
    for (const SizeCase& c : {SizeCase{"1280x720", {1280, 720}}, SizeCase{"1920X1080", {1920, 1080}},
                              SizeCase{"3840:2160", {3840, 2160}}, SizeCase{"1x32767", {1, 32767}}}) {
        const Options o = ParseArguments(Args({"in.mp4", "-o", "o.mp4", "--layout-from", c.text}));
        // An assertion that stops the test, since the next line dereferences the optional.
        ASSERT_TRUE(o.layout_from.has_value()) << c.text;
        EXPECT_EQ(*o.layout_from, c.size) << c.text;
        EXPECT_EQ(o.settings, plain.settings) << "the positions scale when the frame size is known, not here";
    }
    // A preview is a complete command without -o.
    const Options scaled = ParseArguments(Args({"in.mp4", "--preview", "p.png", "--preview-scale=0.25"}));
    EXPECT_DOUBLE_EQ(scaled.preview_scale, 0.25);
}

// Arguments that must be refused. The message parts are looked for one by one, so the wording
// between them is free to change.
struct ErrorCase {
    std::vector<std::string> args;
    std::vector<std::string> message_parts;  // each must appear in the message
};

TEST(Options, MistakesNameTheSettingAndItsRange) {
    // Each row is wrong in one respect. Limits are tried one step outside, such as 32768 against
    // 32767 or type 0 and 4 against 1 to 3. A mistake inside --settings is reported by its place
    // counted from 1, so a bad fourth number reads "value 4" and also carries the setting's label.
    const ErrorCase cases[] = {
        {{"--chat-x", "32768"}, {"--chat-x", "32768", "チャットx", "0 to 32767", "0 to 2000 on the host's trackbar"}},
        {{"--chat-y", "-1"}, {"--chat-y", "チャットy", "0 to 2000"}},
        {{"--name-x", "abc"}, {"--name-x", "abc", "キャラ欄x"}},
        {{"--name-y", "40000"}, {"キャラ欄y", "0 to 32767"}},
        {{"--settings", "170,595,853,32768,3,1,2,0,0"}, {"value 4", "キャラ欄y", "0 to 32767"}},
        {{"--layout-from", "1920"}, {"--layout-from", "'1920'", "WIDTHxHEIGHT"}},
        {{"--layout-from", "0x720"}, {"--layout-from", "'0x720'"}},
        {{"--layout-from", "1280x-720"}, {"--layout-from"}},
        {{"--layout-from", "40000x720"}, {"--layout-from", "40000x720"}},
        {{"--layout-from", "wide"}, {"--layout-from", "wide"}},
        {{"--layout-from"}, {"--layout-from", "needs a value"}},
        {{"--preview", "p.png", "--preview-scale", "0"}, {"--preview-scale", "0.05 to 1"}},
        {{"--preview", "p.png", "--preview-scale", "1.5"}, {"--preview-scale", "'1.5'"}},
        {{"--preview", "p.png", "--preview-scale", "half"}, {"--preview-scale", "half"}},
        {{"--preview-scale", "0.5"}, {"--preview-scale", "goes with --preview"}},
        {{"--type", "0"}, {"--type", "タイプ", "1 to 3"}},
        {{"--type", "4"}, {"タイプ", "1 to 3"}},
        {{"--fill1", "6"}, {"--fill1", "塗り1", "1 to 5"}},
        {{"--fill2", "purple"}, {"--fill2", "purple", "blur"}},
        {{"--luma-tolerance", "501"}, {"許容明度", "0 to 500"}},
        {{"--chroma-tolerance", "-5"}, {"許容色差", "0 to 500"}},
        {{"--settings", "1,2,3"}, {"--settings", "nine", "got 3"}},
        {{"--settings", "1,2,3,4,5,6,7,8,9,10"}, {"got 10"}},
        {{"--settings", "170,595,853,496,9,1,2,0,0"}, {"value 5", "タイプ", "1 to 3"}},
        {{"--settings", "170,595,853,496,3,1,2,0,x"}, {"value 9", "許容色差"}},
        {{"--crf", "52"}, {"--crf", "0 to 51"}},
        {{"--preset", "quick"}, {"--preset", "quick"}},
        {{"--bogus"}, {"--bogus"}},
        {{"--chat-x"}, {"--chat-x", "needs a value"}},
        {{"--at", "-2", "--preview", "p.png"}, {"--at"}},
        {{"--temporal", "20"}, {"--temporal", "20", "0 to 15"}},
    };
    for (const ErrorCase& c : cases) {
        std::vector<std::string> args = {"in.mp4", "-o", "out.mp4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        try {
            ParseArguments(args);
            // Reached only when the parser accepted the line. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "accepted " << c.args[0];
        } catch (const UsageError& e) {
            for (const std::string& part : c.message_parts)
                EXPECT_NE(e.message.find(part), std::string::npos) << "'" << part << "' missing from: " << e.message;
        }
    }
}

TEST(Options, CommandShapes) {
    EXPECT_EQ(ParseArguments(Args({"sample", "clip.mp4"})).command, Command::Sample);
    // After the word sample the file name is the output, not an input.
    EXPECT_EQ(ParseArguments(Args({"sample", "clip.mp4"})).output, "clip.mp4");
    EXPECT_EQ(ParseArguments(Args({"--help"})).command, Command::Help);
    EXPECT_EQ(ParseArguments(Args({"-i", "a.mkv", "-o", "b.mkv"})).input, "a.mkv");
    const Options p = ParseArguments(Args({"a.mkv", "--preview", "p.png", "--at", "1.5"}));
    EXPECT_EQ(p.preview, "p.png");
    // A missing value turns into -1 and fails the comparison, where dereferencing an empty
    // optional would be undefined.
    EXPECT_DOUBLE_EQ(p.at_seconds.value_or(-1), 1.5);
    EXPECT_EQ(ParseArguments(Args({"a.mkv", "--preview", "p.png", "--frame", "12"})).at_frame.value_or(-1), 12);
    EXPECT_EQ(ParseArguments(Args({"a.mkv", "-o", "b.mkv", "--temporal", "3"})).temporal, 3);
    // Refused as a whole, though each word is known: no arguments, an input with nothing to do, a
    // second bare file name, sample without its output, --frame without a preview, and
    // --layout-from given to check.
    for (const auto& bad :
         {Args({}), Args({"a.mkv"}), Args({"a.mkv", "b.mkv"}), Args({"sample"}),
          Args({"a.mkv", "-o", "b.mkv", "--frame", "3"}), Args({"check", "a.mkv", "--layout-from", "1920x1080"})})
        EXPECT_THROW(ParseArguments(bad), UsageError);
}

// orvane sample -s WxH -frames:v N: a size with even sides (the clip is 4:2:0) and a length,
// taken by the sample alone.
TEST(Options, SampleTakesASizeAndALength) {
    const Options plain = ParseArguments(Args({"sample", "clip.mp4"}));
    // Both stay empty when not given, so a chosen size or length can be told from the default.
    EXPECT_FALSE(plain.sample_size);
    EXPECT_FALSE(plain.sample_frames);
    const Options sized = ParseArguments(Args({"sample", "clip.mp4", "-s", "1920x1080", "-frames:v", "300", "-y"}));
    ASSERT_TRUE(sized.sample_size);
    EXPECT_EQ(*sized.sample_size, (FrameSize{1920, 1080}));
    EXPECT_EQ(sized.sample_frames.value_or(0), 300);
    EXPECT_TRUE(sized.overwrite);
    // The options may also stand before the word sample.
    EXPECT_EQ(ParseArguments(Args({"-s", "16x16", "sample", "c.mp4"})).sample_size, (FrameSize{16, 16}));
    EXPECT_EQ(ParseArguments(Args({"sample", "c.mp4", "-s", "7680x4320"})).sample_size, (FrameSize{7680, 4320}));
    EXPECT_EQ(ParseArguments(Args({"sample", "c.mp4", "-frames:v", "1"})).sample_frames, 1);
    // These rows are whole command lines, because the shape of the command is part of what is
    // tested. 1281 fails for being odd, while 14 and 7682 are even and fail by lying just outside
    // 16 to 7680. The last rows show that both options are refused when no sample is asked for.
    const ErrorCase cases[] = {
        {{"sample", "c.mp4", "-s", "1281x720"}, {"-s", "1281x720", "even sides", "16x16 to 7680x4320"}},
        {{"sample", "c.mp4", "-s", "14x14"}, {"-s", "14x14"}},
        {{"sample", "c.mp4", "-s", "7682x720"}, {"-s", "7682x720"}},
        {{"sample", "c.mp4", "-s", "big"}, {"-s", "big", "WIDTHxHEIGHT"}},
        {{"sample", "c.mp4", "-frames:v", "0"}, {"-frames:v", "'0'", "frames from 1 to 108000"}},
        {{"sample", "c.mp4", "-frames:v", "108001"}, {"-frames:v", "108001"}},
        {{"sample", "c.mp4", "-frames:v", "ten"}, {"-frames:v", "ten"}},
        {{"sample", "-s", "320x192"}, {"usage: orvane sample OUTPUT [-s WxH] [-frames:v N]"}},
        {{"in.mp4", "-o", "out.mp4", "-s", "320x192"}, {"-s and -frames:v go with orvane sample"}},
        {{"in.mp4", "-o", "out.mp4", "-frames:v", "3"}, {"-s and -frames:v go with orvane sample"}},
    };
    for (const ErrorCase& c : cases) {
        try {
            ParseArguments(c.args);
            // Reads the third argument, so a row added to this table needs at least three.
            ADD_FAILURE() << "accepted " << c.args[2] << " " << c.args.back();
        } catch (const UsageError& e) {
            for (const std::string& part : c.message_parts)
                EXPECT_NE(e.message.find(part), std::string::npos) << "'" << part << "' missing from: " << e.message;
        }
    }
}

TEST(Options, HelpListsEverySettingFromTheDescriptor) {
    // Listed in the order of the descriptor's slots, because one index is used for the label and
    // the descriptor's values.
    const std::string help = HelpText();
    const char* labels[] = {"チャットx", "チャットy", "キャラ欄x", "キャラ欄y", "タイプ",
                            "塗り1",     "塗り2",     "許容明度",  "許容色差"};
    const FilterDescriptor* d = GetFilterTable();
    for (int i = 0; i < SettingCount; ++i) {
        const size_t at = help.find(labels[i]);
        ASSERT_NE(at, std::string::npos) << labels[i];
        // Cuts the help from the label to 30 bytes past the start of the word "range". With the
        // label at 100 and the word at 140 that is 70 bytes, which keeps the search close to this
        // setting and away from defaults further down.
        const std::string line = help.substr(at, help.find("range", at) + 30 - at);
        // The help joins the two limits with a hyphen, where the refusals write "to".
        const std::string range = std::to_string(d->setting_minima[i]) + "-" + std::to_string(d->setting_maxima[i]);
        EXPECT_NE(line.find("default " + std::to_string(d->setting_defaults[i])), std::string::npos) << line;
        EXPECT_NE(line.find(range), std::string::npos) << line;
    }
}

TEST(Options, EveryPresetParsesAndTheRefusalNamesThemAll) {
    // Stays empty if the parser throws nothing, and the comparison below then fails.
    std::string refusal;
    try {
        ParseArguments(Args({"in.mp4", "-o", "out.mp4", "--preset", "quick"}));
    } catch (const UsageError& e) {
        refusal = e.message;
    }
    EXPECT_EQ(refusal,
              "--preset: unknown preset 'quick'; use ultrafast, superfast, veryfast, faster, fast, medium, slow, "
              "slower, veryslow or placebo");
    ASSERT_EQ(Presets().size(), 10u);
    // A start high enough for the first preset to pass; from then on each is held against the one
    // before. Equal speeds are allowed, so the test relies on Presets() running from fastest to
    // slowest.
    int last_speed = 99;
    for (const Preset& p : Presets()) {
        EXPECT_EQ(ParseArguments(Args({"in.mp4", "-o", "out.mp4", "--preset", p.name})).preset, p.name);
        EXPECT_NE(refusal.find(p.name), std::string::npos) << p.name;
        EXPECT_LE(p.vp9_speed, last_speed) << p.name << ": a slower preset never asks VP9 for less effort";
        last_speed = p.vp9_speed;
    }
    EXPECT_EQ(FindPreset("medium")->vp9_speed, 3);
    // Preset names are matched with their case, unlike the names of the fills, and an unknown one
    // gives a null pointer.
    EXPECT_EQ(FindPreset("Medium"), nullptr);
}

// Every option --help lists is one the parser takes, with a value of the kind the help names.
TEST(Options, EveryOptionTheHelpListsIsParsed) {
    // Maps the placeholder word the help prints after an option to a value that should parse. A
    // new placeholder in the help needs an entry here, or the test stops at that line.
    const std::map<std::string, std::string> sample_value = {
        {"FILE", "x.json"},
        {"FILE.png", "x.png"},
        {"N", "1"},
        {"SECONDS", "1.5"},
        {"NAME", "slow"},
        {"MODE", "auto"},
        {"A,B,C,D,E,F,G,H,I", "170,595,853,496,3,1,2,0,0"},
        {"WxH", "1920x1080"},
        {"S", "0.5"},
        {"TIME", "1.5"},
        {"STREAM", "0:v"},
        {"ENCODER", "libx264"},
        {"CODEC", "copy"},
        {"FORMAT", "yuv420p"},
        {"CONTAINER", "matroska"},
        {"LEVEL", "error"},
    };
    std::istringstream help(HelpText());
    std::string line;
    int listed = 0;
    while (std::getline(help, line)) {
        // Only lines indented by exactly two spaces before a dash list an option; headings and
        // continued descriptions are passed over.
        if (line.rfind("  -", 0) != 0) continue;
        std::istringstream words(line.substr(2));
        std::string first, second;
        words >> first >> second;
        // Takes the simple form first: "--crf N" gives the spelling --crf and the argument N.
        std::vector<std::string> spellings = {first};
        std::string argument = second;
        if (first.back() == ',') {  // "-o, --output FILE"
            // For "-o, --output FILE" the comma is cut from the first word, the second word
            // becomes another spelling, and the argument is read from the third.
            spellings = {first.substr(0, first.size() - 1), second};
            argument.clear();
            words >> argument;
        }
        // A placeholder starts with a capital; any other word already belongs to the description,
        // so the option is a switch without a value. The cast is needed because isupper is
        // undefined for negative values, which bytes of Japanese text can be where char is signed.
        if (argument.empty() || !std::isupper(static_cast<unsigned char>(argument[0]))) argument.clear();
        for (const std::string& spelling : spellings) {
            // --preview and --check are already present so that options which need one of them
            // parse too. The spelling stands last, and its value follows directly.
            std::vector<std::string> args = {"in.mp4", "-o", "out.mp4", "--preview", "p.png", "--check", spelling};
            if (!argument.empty()) {
                ASSERT_TRUE(sample_value.count(argument)) << line;
                std::string value = sample_value.at(argument);
                // The fills take a colour name or number, so the sample for their placeholder
                // would not do.
                if (spelling == "--fill1" || spelling == "--fill2") value = "blur";
                args.push_back(value);
            }
            try {
                ParseArguments(args);
            } catch (const UsageError& e) {
                ADD_FAILURE() << spelling << " from the help line '" << line << "': " << e.message;
            }
            ++listed;
        }
    }
    // Guards the loop itself: if the help's layout changed and no line matched, the test would
    // otherwise pass without trying anything. An option with two spellings counts twice.
    EXPECT_GE(listed, 25) << "every option and setting";
    EXPECT_EQ(ParseArguments(Args({"--version"})).command, Command::Version);
    EXPECT_NE(HelpText().find("--version"), std::string::npos);
}

// The whole numbers an option takes are the ones its help and its refusal name, and its default
// is the one the help shows.
TEST(Options, RangesAndDefaultsAreTheOnesTheHelpShows) {
    const Options defaults = ParseArguments(Args({"in.mp4", "-o", "out.mp4"}));
    const std::string help = HelpText();
    // The text is built from the parser's own default, so with a crf of 18 the help must contain
    // "(0-51, default 18)". Changing one without the other fails.
    EXPECT_NE(help.find("(0-51, default " + std::to_string(defaults.crf) + ")"), std::string::npos);
    EXPECT_NE(help.find("(ultrafast ... placebo, default " + defaults.preset + ")"), std::string::npos);
    EXPECT_EQ(defaults.every, 1);
    EXPECT_NE(help.find("0-15, default " + std::to_string(defaults.temporal) + ", 0 off"), std::string::npos);
    struct RangeCase {
        std::vector<std::string> flags;
        bool accepted;
    };
    // Each range is tried at its ends and just outside them. Options bound to a mode bring it
    // along, as --every does with --check, so a refusal comes from the number and not from the
    // missing mode.
    const RangeCase cases[] = {
        {{"--crf", "0"}, true},
        {{"--crf", "51"}, true},
        {{"--crf", "-1"}, false},
        {{"--crf", "52"}, false},
        {{"--crf", "1.5"}, false},
        {{"--check", "--every", "1"}, true},
        {{"--check", "--every", "0"}, false},
        {{"--preview", "p.png", "--frame", "0"}, true},
        {{"--preview", "p.png", "--frame", "-1"}, false},
        {{"--preview", "p.png", "--at", "0"}, true},
        {{"--preview", "p.png", "--at", "-0.5"}, false},
        {{"--temporal", "0"}, true},
        {{"--temporal", "15"}, true},
        {{"--temporal", "16"}, false},
        {{"--temporal", "-1"}, false},
        {{"--temporal", "two"}, false},
        {{"-filter_threads", "0"}, true},
        {{"-filter_threads", "64"}, true},
        {{"-filter_threads", "65"}, false},
        {{"-filter_threads", "-2"}, false},
    };
    for (const RangeCase& c : cases) {
        std::vector<std::string> args = {"in.mp4", "-o", "out.mp4"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        bool accepted = true;
        try {
            ParseArguments(args);
        } catch (const UsageError&) {
            // Only a UsageError counts as a refusal; anything else thrown fails the test.
            accepted = false;
        }
        // Names the last two flags, so every row must hold at least two.
        EXPECT_EQ(accepted, c.accepted) << c.flags[c.flags.size() - 2] << " " << c.flags.back();
    }
    // A switch also accepts a value after an equals sign, here 1 for on.
    const Options switches = ParseArguments(Args({"in.mp4", "-o", "out.mp4", "--overwrite=1", "-q", "--verbose"}));
    EXPECT_TRUE(switches.overwrite);
    EXPECT_TRUE(switches.quiet);
    EXPECT_TRUE(switches.verbose);
}

}  // namespace
