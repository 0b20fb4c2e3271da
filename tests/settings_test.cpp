// Tarvok chess engine.
// The settings table, through its three ways in: UCI's setoption, the option command and the
// program arguments, with --help and --version.
#include "game/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nnue/net.h"
#include "support/test_support.h"

namespace {

// A value given to a setting: its listing after a good one, or the message a bad one gets.
struct SettingCase {
    // Written as a user would type it, so its case may differ from the table's, as in "search", or
    // it may name no setting at all.
    const char* name;
    const char* value;
    // In each row exactly one of this and error is nullptr, and the tests choose their branch by
    // error alone. The line begins with the table's own spelling of the name, whatever case was
    // typed.
    const char* listed;  // the option command's line afterwards; nullptr when refused
    const char* error;   // nullptr when accepted
};

// clang-format off
const SettingCase CASES[] = {
    {"SAN PV", "true", "SAN PV=true (true or false; default false)", nullptr},
    {"Search", "modern", "Search=modern (classic or modern; default classic)", nullptr},
    {"search", "CLASSIC", "Search=classic (classic or modern; default classic)", nullptr},
    {"Search", "fast", nullptr, "Search takes classic or modern, not \"fast\""},
    {"Hash", "1024", "Hash=1024 (a whole number from 1 to 1048576 MB; default 16)", nullptr},
    // As far as GUIs offer; beyond it the value is refused, not quietly cut down.
    {"Hash", "1048577", nullptr, "Hash takes a whole number from 1 to 1048576 MB, not \"1048577\""},
    {"Hash", "0", nullptr, "Hash takes a whole number from 1 to 1048576 MB, not \"0\""},
    {"Hash", "64MB", nullptr, "Hash takes a whole number from 1 to 1048576 MB, not \"64MB\""},
    {"Hash", "", nullptr, "Hash takes a whole number from 1 to 1048576 MB, not \"\""},
    {"MultiPV", "65", nullptr, "MultiPV takes a whole number from 1 to 64, not \"65\""},
    {"Move Overhead", "0", "Move Overhead=0 (a whole number from 0 to 5000 ms; default 30)", nullptr},
    {"Ponder", "true", "Ponder=true (true or false; default false)", nullptr},
    {"Ponder", "1", "Ponder=true (true or false; default false)", nullptr},
    {"Ponder", "maybe", nullptr, "Ponder takes true or false, not \"maybe\""},
    // A long value or name is cut where a character ends, at most 40 bytes in.
    {"Ponder", "☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃", nullptr, "Ponder takes true or false, not \"☃☃☃☃☃☃☃☃☃☃☃☃☃\""},
    {"☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃☃", "1", nullptr, "unknown setting \"☃☃☃☃☃☃☃☃☃☃☃☃☃\"; the settings are SAN PV, Search, Hash, Threads, MultiPV, Move Overhead, Ponder, UCI_LimitStrength, UCI_Elo, Level Seed, Friendly, Eval, EvalFile, EvalFileKnightmate"},
    {"UCI_LimitStrength", "on", "UCI_LimitStrength=true (true or false; default false)", nullptr},
    {"UCI_Elo", "1000", "UCI_Elo=1000 (a whole number from 1000 to 2000; default 2000)", nullptr},
    {"UCI_Elo", "999", nullptr, "UCI_Elo takes a whole number from 1000 to 2000, not \"999\""},
    {"UCI_Elo", "-1400", nullptr, "UCI_Elo takes a whole number from 1000 to 2000, not \"-1400\""},
    {"Level Seed", "2147483646", "Level Seed=2147483646 (a whole number from 0 to 2147483646; default 0)", nullptr},
    {"Level Seed", "99999999999999999999", nullptr, "Level Seed takes a whole number from 0 to 2147483646, not \"99999999999999999999\""},
    {"Friendly", "off", "Friendly=off (auto, on or off; default auto)", nullptr},
    {"Friendly", "yes", nullptr, "Friendly takes auto, on or off, not \"yes\""},
    {"Eval", "NET", "Eval=net (net or classic; default net)", nullptr},
    {"Eval", "classic", "Eval=classic (net or classic; default net)", nullptr},
    {"Eval", "nnue", nullptr, "Eval takes net or classic, not \"nnue\""},
    {"EvalFile", "built-in", "EvalFile=built-in (a file name, or built-in; default built-in)", nullptr},
    {"EvalFileKnightmate", "built-in", "EvalFileKnightmate=built-in (a file name, or built-in; default built-in)", nullptr},
    {"Searches", "modern", nullptr, "unknown setting \"Searches\"; the settings are SAN PV, Search, Hash, Threads, MultiPV, Move Overhead, Ponder, UCI_LimitStrength, UCI_Elo, Level Seed, Friendly, Eval, EvalFile, EvalFileKnightmate"},
};
// clang-format on

// The option command's listing line of the named setting in out, or "".
std::string listed(std::string out, const std::string& name) {
    // The first line of the listing follows the prompt.
    for (size_t p; (p = out.find(PROMPT)) != std::string::npos;)
        out.replace(p, PROMPT.size(), "\n");
    // The newline in front and the "=" behind make the match a whole name at the start of a line:
    // "Eval" does not find "EvalFile=", and an error message that mentions Hash is not taken for
    // its listing.
    const size_t at = out.find("\n" + name + "=");
    if (at == std::string::npos) return "";
    // The slice starts after the newline that was matched and stops before the next one. Without a
    // next one the count is huge and substr stops at the end of the text.
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// Standard error of the binary run with args and no input, and its exit status.
std::string run_for_errors(const std::vector<std::string>& args, int& status) {
    // TARVOK_BINARY must be a string literal, since it is joined to its neighbours at compile
    // time. The single quotes keep an argument such as SAN PV=true in one piece; an argument that
    // itself holds a single quote would end the quoting early.
    std::string command = "'" TARVOK_BINARY "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // The order of the redirections matters: standard error is first pointed at the pipe, and only
    // then is standard output thrown away. The other way round both would be lost. With empty
    // input, an engine that starts after all meets the end of its input instead of waiting.
    command += " 2>&1 >/dev/null </dev/null";
    return command_output(command, status);
}

// "HASH (SOURCE)" of the variant's net in use here, the built-in one unless a test loaded another.
std::string net_in_use(int variant) {
    // The text is copied into the returned string before this buffer goes away. Callers pass 0 for
    // the normal net and 1 for the knightmate one.
    char text[NNUE_SOURCE_SIZE + 32];
    return nnue_describe(variant, text, sizeof text);
}

// Calls the settings functions directly in the test's own process, without an engine run.
TEST(Settings, TableRefusesBadValuesAndKeepsTheOldOne) {
    for (const SettingCase& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each row starts from the defaults, so nothing carries over from the row before, and a
        // refused value must leave the default in place: after Hash=1048577 the value is still 16.
        settings_reset();
        char error[SETTING_ERROR_SIZE] = "";
        const Setting* s = find_setting(c.name);
        EXPECT_EQ(set_setting(c.name, c.value, error), c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_STREQ(error, c.error);
            // A row with an unknown name has no setting whose value could be compared;
            // find_setting gives nullptr for it.
            if (s != nullptr) {
                EXPECT_EQ(*s->value, s->default_value);
            }
        }
    }
    // Later tests in this process should find the defaults, not what the last accepted row left.
    settings_reset();
}

// Each row gets a fresh engine run: one command sets the value, the next lists the table.
TEST(Settings, OptionCommandSetsAndLists) {
    for (const SettingCase& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Blanks around the name and the value do not count.
        const std::string out =
            run_engine(std::string("option  ") + c.name + " = " + c.value + "\noption\nquit\n");
        // The first setting's name right after the second prompt shows that the refusal is a
        // single line and that the listing follows with nothing in between.
        if (c.error != nullptr) {
            EXPECT_NE(out.find(PROMPT + "error: " + c.error + "\n" + PROMPT +
                               setting_table[0].name + "="),
                      std::string::npos)
                << out;
        } else {
            // Looking the name up again gives the table's spelling, so the row "search" is found
            // under "Search=". An accepted row must therefore name a real setting, or this would
            // dereference nullptr.
            EXPECT_EQ(listed(out, find_setting(c.name)->name), c.listed) << out;
        }
    }
    // Nothing but a setting's name is refused with the form it needs.
    EXPECT_EQ(run_engine("option Hash\nquit\n"),
              BANNER + PROMPT + "error: a setting is written NAME=VALUE, e.g. Hash=64\n" + PROMPT);
}

TEST(Settings, SetoptionSetsOrNamesWhatTheSettingTakes) {
    for (const SettingCase& c : CASES) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // The isready makes the engine print readyok once it is past the setoption, which closes
        // off the output to be compared.
        const std::string out = run_engine(std::string("uci\nsetoption name ") + c.name +
                                           " value " + c.value + "\nisready\nquit\n");
        // A net file, once loaded, is named with its hash.
        const std::string nets =
            find_setting(c.name) != nullptr && find_setting(c.name)->type == SETTING_STRING
                ? "info string net normal " + net_in_use(0) + ", knightmate " + net_in_use(1) + "\n"
                : "";
        // Because uciok comes directly before, an accepted setting that is not a string must be
        // silent: any extra line between uciok and readyok fails the comparison.
        const std::string answer =
            c.error == nullptr
                ? "uciok\n" + nets + "readyok\n"
                : "uciok\ninfo string error: " + std::string(c.error) + "\nreadyok\n";
        // Only the end is compared, since what UCI prints ahead of uciok is no concern of this
        // test.
        EXPECT_TRUE(ends_with(out, answer)) << out;
    }
}

// A refused argument is run twice, once to read standard error and once to see that standard
// output stays empty, without even the banner.
TEST(Settings, ArgumentsSetOrRefuseToStart) {
    for (const SettingCase& c : CASES) {
        const std::string arg = std::string(c.name) + "=" + c.value;
        SCOPED_TRACE(arg);
        // A value that neither outcome expects, so a status that was never filled in cannot pass.
        int status = -1;
        if (c.error != nullptr) {
            // The bad setting comes after a good argument, so this also shows that an earlier
            // argument does not let the program start.
            EXPECT_EQ(run_for_errors({"-book", arg}, status),
                      "tarvok: " + std::string(c.error) + "\n(tarvok --help lists the settings)\n");
            EXPECT_EQ(status, 2);
            EXPECT_EQ(run_engine("quit\n", {arg}, "", &status), "");
        } else {
            const std::string out = run_engine("option\nquit\n", {arg}, "", &status);
            EXPECT_EQ(out.substr(0, BANNER.size()), BANNER);
            EXPECT_EQ(listed(out, find_setting(c.name)->name), c.listed) << out;
        }
        // For a refused row this is the status of the second run, the one that read standard
        // output.
        EXPECT_EQ(status, c.error == nullptr ? 0 : 2);
    }
}

// The modern search's table is allocated when it is first needed, so that the program starts in
// little memory; a size the machine cannot give is refused and the table kept.
TEST(Settings, HashIsAllocatedWhenNeededAndARefusedSizeKeepsTheTable) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than a limit leaves";
#endif
    // The limit is in units of 1024 bytes and passes from the shell to the engine. The input is
    // printf's format, which turns each backslash and n into a newline, so it may hold no percent
    // sign or single quote. The shell's own status would be that of echo, so the engine's is
    // printed as the last line of the output instead.
    const auto run = [](const std::string& limit, const std::string& input) {
        const std::string command = "ulimit -v " + limit + "; printf '" + input + "' | '" +
                                    TARVOK_BINARY + "' 2>&1; echo \"exit $?\"";
        int status = 0;
        return command_output(command, status);
    };
    // About 1.05 GiB of address space is enough to start and quit.
    EXPECT_EQ(run("1100000", "quit\\n"), BANNER + PROMPT + "exit 0\n");
    // 400000 units are about 390 MB: too little for a table of 1024 MB, enough for 16 or 64. The
    // first test 2 comes after the refused size and the second after one that fits, so the search
    // is run in both states.
    const std::string out =
        run("400000",
            "option Hash=1024\\noption Search=modern\\ntest 2\\noption Hash=64\\n"
            "test 2\\noption\\nquit\\n");
    EXPECT_NE(out.find("error: Hash: 1024 MB cannot be had; the table keeps its 16 MB\n"),
              std::string::npos)
        << out;
    // A refusal does not block a later size that fits.
    EXPECT_EQ(listed(out, "Hash"), "Hash=64 (a whole number from 1 to 1048576 MB; default 16)");
    EXPECT_TRUE(ends_with(out, "exit 0\n")) << out;
}

TEST(Settings, HelpAndVersionAnswerOnStandardOutput) {
    int status = -1;
    std::string out = run_engine("", {"--version"}, "", &status);
    const std::string version = "Tarvok 1.4.4 (Tarvok Knightmate Chess Engine)\n";
    EXPECT_EQ(out,
              version + "net normal " + net_in_use(0) + "\nnet knightmate " + net_in_use(1) + "\n");
    EXPECT_EQ(status, 0);
    // The banner is an empty line followed by the very line that --version prints first, so the
    // two must change together.
    EXPECT_EQ(BANNER.find("\n" + version), 0u);

    out = run_engine("", {"-book", "--help"}, "", &status);
    EXPECT_EQ(status, 0);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // test for a prefix.
    EXPECT_EQ(out.rfind("usage: tarvok [-book] [NAME=VALUE ...]\n", 0), 0u) << out;
    // The listings built below hold current values, so they must be the defaults that a newly
    // started engine shows in its help.
    settings_reset();
    for (const Setting& s : setting_table) {
        char line[512];
        setting_listing(s, line, sizeof line);
        // The loop goes over the table itself, so a new setting is checked here without a change
        // to the test.
        EXPECT_NE(out.find(std::string("\n  ") + line + "\n      " + s.help + "\n"),
                  std::string::npos)
            << line;
    }
}

// Failure to open is recorded with EXPECT, because ASSERT cannot be used in a function that
// returns a value; the caller then gets an empty string.
std::string read_bytes(const std::string& path) {
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return bytes;
    char buffer[65536];
    // Appending by count keeps zero bytes, which a net file may well contain.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    fclose(f);
    return bytes;
}

// The process number in the name keeps test runs at the same time from overwriting each other's
// files. The caller removes the file.
std::string write_bytes(const std::string& name, const std::string& bytes) {
    std::string path = testing::TempDir() + "tarvok_settings_" + std::to_string(getpid()) + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

// Every kind of bad net file is refused in every front end, with the file's name and why, and the
// net in use stays: the prompt's and xboard's option command list it, UCI names both nets when
// another loads. UCI and --version name the nets in use by their hash.
TEST(Settings, NetFilesLoadOrAreRefusedThroughEveryFrontEnd) {
    const std::string nets = std::string(TARVOK_TEST_DATA) + "/../../nets/";
    const std::string good = nets + "normal.nnue";
    const std::string normal = net_in_use(0), knightmate = net_in_use(1);
    // The hash is the part before the first space, taken from the built-in net. The expectation
    // thus relies on nets/normal.nnue being the same net as the built-in one: only the source in
    // parentheses changes.
    const std::string loaded = normal.substr(0, normal.find(' ')) + " (" + good + ")";
    std::string spoiled = read_bytes(good);
    spoiled[0] = 'X';
    const std::string magic = write_bytes("magic.nnue", spoiled);
    // This piece has the spoiled first byte too, yet the reason expected for it is its length, so
    // the size has to be checked before the magic word.
    const std::string truncated = write_bytes("truncated.nnue", spoiled.substr(0, 100));

    // One refused load: the setting used, the file, the reason given and the net that the message
    // says is kept.
    struct BadFile {
        const char* setting;
        std::string path, reason, stays;
    };
    // The good normal net is loaded before these, so a refused EvalFile keeps that file's net,
    // while a refused EvalFileKnightmate keeps the built-in one.
    const std::vector<BadFile> bad = {
        {"EvalFile", "/no/such/net.nnue", "cannot open it: No such file or directory",
         "normal net stays " + loaded},
        {"EvalFile", testing::TempDir(), "not a regular file", "normal net stays " + loaded},
        {"EvalFile", truncated, "truncated: 100 bytes, less than the 128-byte header",
         "normal net stays " + loaded},
        {"EvalFile", magic, "bad magic word: not a Tarvok net file", "normal net stays " + loaded},
        {"EvalFile", nets + "knightmate.nnue", "wrong variant: a knightmate net, not a normal one",
         "normal net stays " + loaded},
        {"EvalFileKnightmate", good, "wrong variant: a normal net, not a knightmate one",
         "knightmate net stays " + knightmate},
    };
    // What differs between the front ends: how they are entered, how a setting is written, what
    // precedes an error, and a last command with the line it must bring.
    struct FrontEnd {
        const char* name;
        std::string start, set, error, end, after;  // set: "NAME VALUE" becomes the command
    };
    const std::string listing =
        "EvalFile=" + good + " (a file name, or built-in; default built-in)";
    // UCI has no listing command here, so its last command sets the knightmate net to built-in,
    // which makes the engine name both nets.
    const std::string both_nets = "info string net normal " + loaded + ", knightmate " + knightmate;
    const FrontEnd front_ends[] = {
        {"prompt", "", "option NAME=VALUE", PROMPT + "error: ", "option\n", listing},
        {"xboard", "xboard\nprotover 2\n", "option NAME=VALUE", "error: ", "option\n", listing},
        {"uci", "uci\n", "setoption name NAME value VALUE",
         "info string error: ", "setoption name EvalFileKnightmate value built-in\n", both_nets},
    };
    for (const FrontEnd& f : front_ends) {
        SCOPED_TRACE(f.name);
        // The capitals are placeholders, and find tells them from the lower-case words name and
        // value of UCI's own syntax. NAME is filled in first, so a setting's name must not contain
        // VALUE.
        auto command = [&f](const std::string& name, const std::string& value) {
            std::string c = f.set;
            c.replace(c.find("NAME"), 4, name);
            return c.replace(c.find("VALUE"), 5, value) + "\n";
        };
        std::string input = f.start + command("EvalFile", good), errors;
        for (const BadFile& b : bad) {
            input += command(b.setting, b.path);
            // The messages are joined into one text that must appear unbroken and in this order,
            // so no output may come between two refusals.
            errors += f.error + b.setting + ": net file \"" + b.path + "\" refused: " + b.reason +
                      "; the " + b.stays + "\n";
        }
        const std::string out = run_engine(input + f.end + "quit\n");
        EXPECT_NE(out.find(errors), std::string::npos) << out;
        // The search starts at the errors because UCI already printed the same line when the good
        // net was first loaded; from the beginning, that earlier line would match and prove
        // nothing about the state after the refusals.
        EXPECT_NE(out.find("\n" + f.after + "\n", out.find(errors)), std::string::npos) << out;
    }
    remove(magic.c_str());
    remove(truncated.c_str());

    int status = -1;
    // The setting takes effect before --version answers, so the file shows as the source of the
    // normal net.
    std::string out = run_engine("", {"EvalFile=" + good, "--version"}, "", &status);
    EXPECT_EQ(out, "Tarvok 1.4.4 (Tarvok Knightmate Chess Engine)\nnet normal " + loaded +
                       "\nnet knightmate " + knightmate + "\n");
    // Nothing was loaded before this refusal, so the net that stays is the built-in one, unlike in
    // the runs above.
    EXPECT_EQ(run_for_errors({"EvalFile=/no/such/net.nnue"}, status),
              "tarvok: EvalFile: net file \"/no/such/net.nnue\" refused: cannot open it: No such "
              "file or directory; the normal net stays " +
                  normal + "\n(tarvok --help lists the settings)\n");
    EXPECT_EQ(status, 2);
}

}  // namespace
