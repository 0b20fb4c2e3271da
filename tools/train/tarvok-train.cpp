// Tarvok chess engine.
// The trainer of the evaluation net, and the check of training data:
//   tarvok-train [OPTIONS] -o NET DATA...     trains a net on the records of DATA (files, folders)
//   tarvok-train --check DATA...              reads records back and judges each position
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "train/data.h"
#include "train/net.h"
#include "train/trainer.h"

namespace {

using train::Options;

// Takes the stream as an argument so that --help can print to stdout while usage_error prints the
// same text to stderr. The numbers in brackets are plain text, not read from Options or Arch, so a
// changed default has to be changed here too.
void print_usage(FILE* out, const char* program) {
    // The program name is passed three times, one for each %s in the first three lines. The text
    // is a printf format, so a literal percent sign added to it must be written twice.
    fprintf(out,
            "usage: %s [OPTIONS] -o NET DATA...\n"
            "       %s --check DATA...\n"
            "       %s --eval NET [--check-positions N] DATA...\n"
            "Trains the evaluation net on the records of DATA (record files or run folders)\n"
            "and writes the quantised net to NET and a report beside it (NET's name, .txt).\n"
            "--check reads the records back and says how many each file holds and whether\n"
            "each is a legal position. --eval prints the integer evaluation of NET (centipawns\n"
            "for the side to move) beside each record's FEN, the first N (100000) records.\n"
            "  -v, --variant normal|knightmate   (normal)\n"
            "  -j, --threads N                   worker threads (all cores)\n"
            "  --epochs N (10)   --epoch-size SAMPLES (the training set)   --batch N (16384)\n"
            "  --lr X (0.001)   --lr-end X (1e-05)   --schedule cosine|step (cosine)\n"
            "  --step-gamma X (0.3)   --step-epochs N (4)   --warmup BATCHES (100)\n"
            "  --lambda X (0.4): the weight of the result against the score   --k X (400)\n"
            "  --validation FRACTION (0.02): the end of each file held out\n"
            "  --max-positions N (all)   --check-positions N (100000)   --seed N (1)\n"
            "  --hidden N (256)   --activation crelu|screlu (screlu)   --output-buckets N (8)\n"
            "  --input-buckets one|ranks|halves|LIST: the royal square's bucket map (one);\n"
            "      LIST is 64 comma-separated buckets, a1 to h8\n"
            "  --mirror: mirror files when the own king is on files e..h\n"
            "  --factorise: with input buckets, train a row per feature shared by every bucket\n"
            "      beside each bucket's own (the file holds their sums)\n"
            "  --qa N (255)   --qb N (64)   --scale N (400)   --quiet: no progress lines\n"
            "  --last: write the last epoch's net, not the one of the lowest held-out loss\n"
            "  --qat-epochs N (0): the last N epochs see the weights rounded as the file holds\n"
            "      them (the gradient passes straight through to the float weights)\n",
            program, program, program);
}

// Returns the exit status 2 instead of exiting, so that main can write "return usage_error(...)"
// at the point where parsing stops.
int usage_error(const char* program, const std::string& reason) {
    fprintf(stderr, "%s: %s\n", program, reason.c_str());
    print_usage(stderr, program);
    return 2;
}

// Reads the whole of text as a decimal number within low..high. value is written only on success,
// so an option keeps its former setting when this returns false.
bool parse_long(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    // An empty text leaves end at text, and "12x" leaves it at the x; both are refused. A number
    // too large for long comes back from strtol as the nearest limit of long, which the range test
    // refuses for the bounds used in this program.
    if (end == text || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool parse_double(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The range is tested as "not inside" and not as "below or above" because strtod accepts
    // "nan": each comparison with NaN is false, so this form refuses it where the other would let
    // it through.
    if (end == text || *end != '\0' || !(v >= low && v <= high)) return false;
    value = v;
    return true;
}

// The bucket map of a preset or a list; false when it cannot be read.
bool parse_buckets(const std::string& text, train::Arch& a) {
    // The highest bucket named so far; the number of input buckets follows from it once the map is
    // filled.
    int most = 0;
    if (text == "one") {
        for (uint8_t& b : a.bucket_map) b = 0;
    } else if (text == "ranks") {
        // Squares run a1 = 0, b1 = 1 to h8 = 63, so s / 8 is the rank and s % 8 the file. Here
        // a1..h1 get bucket 0, a2..h2 bucket 1 and a8..h8 bucket 7: eight buckets.
        for (int s = 0; s < 64; s++) a.bucket_map[s] = uint8_t(s / 8);
    } else if (text == "halves") {
        // Four buckets: the first two ranks against the other six, and files a..d against e..h. So
        // e1 (4) gets 0 + 1 = 1, a3 (16) gets 2 + 0 = 2 and h8 (63) gets 2 + 1 = 3.
        for (int s = 0; s < 64; s++)
            a.bucket_map[s] = uint8_t((s / 8 >= 2 ? 2 : 0) + (s % 8 >= 4 ? 1 : 0));
    } else {
        size_t at = 0;
        for (int s = 0; s < 64; s++) {
            const size_t comma = text.find(',', at);
            const std::string word =
                text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            long v = 0;
            // An empty word, as between two commas, fails here as well. The upper limit of 31
            // allows at most 32 input buckets.
            if (!parse_long(word.c_str(), 0, 31, v)) return false;
            a.bucket_map[s] = uint8_t(v);
            // The last word, and no earlier one, must end without a comma. A list of 63 words
            // stops at s = 62 with no comma found, and one of 65 still finds a comma at s = 63;
            // both are refused.
            if ((comma == std::string::npos) != (s == 63)) return false;
            at = comma + 1;
        }
    }
    for (const uint8_t b : a.bucket_map) most = std::max(most, int(b));
    // The count is the highest bucket plus one, not the number of different buckets: a list using
    // just 0 and 5 gives 6 input buckets, and the ones between take up rows in the net although no
    // square leads to them.
    a.input_buckets = most + 1;
    return true;
}

// --check: every record of every file judged; a summary a file and in all; status 1 on a fault.
int check_data(const std::vector<std::string>& inputs) {
    long total = 0, faulty = 0;
    bool unreadable = false;
    for (const std::string& input : inputs) {
        std::string error;
        const std::vector<std::string> files = train::data_files(input, error);
        // A bad input is reported and skipped, so one run still judges the remaining inputs; the
        // flag makes the final status 2 in that case.
        if (!error.empty()) {
            fprintf(stderr, "tarvok-train: %s\n", error.c_str());
            unreadable = true;
            continue;
        }
        for (const std::string& file : files) {
            std::vector<train::Record> records;
            size_t tail = 0;
            if (!train::read_records(file, records, tail, error)) {
                fprintf(stderr, "tarvok-train: %s\n", error.c_str());
                unreadable = true;
                continue;
            }
            // Keyed by the text of the fault, not by its pointer, so equal messages are counted
            // together and come out in alphabetical order.
            std::map<std::string, long> reasons;
            long first_fault = -1;
            for (size_t i = 0; i < records.size(); i++) {
                const char* fault = train::record_fault(records[i]);
                if (fault == nullptr) continue;
                // Records are numbered from 0 here, so "record 0" in the summary is the first one
                // of the file.
                if (first_fault < 0) first_fault = long(i);
                reasons[fault]++;
            }
            long bad = 0;
            for (const auto& [reason, count] : reasons) bad += count;
            total += long(records.size());
            faulty += bad;
            if (bad == 0) {
                printf("%s: %zu records, every one a legal position", file.c_str(), records.size());
            } else {
                printf("%s: %zu records, %ld faulty (the first is record %ld)", file.c_str(),
                       records.size(), bad, first_fault);
            }
            if (tail != 0) printf("; then %zu bytes of a partial record", tail);
            printf("\n");
            for (const auto& [reason, count] : reasons)
                printf("  %ld: %s\n", count, reason.c_str());
            // A partial record at the end counts as one fault in the grand total but not among the
            // file's own faulty records. A file can thus be listed with every record legal and
            // still lead to exit status 1.
            if (tail != 0) faulty++;
        }
    }
    printf("%ld records in all, %ld faulty\n", total, faulty);
    // Unreadable input outranks faulty records: the status is 2 if something could not be read,
    // else 1 if a fault was found, else 0.
    if (unreadable) return 2;
    return faulty == 0 ? 0 : 1;
}

// --eval: the net's integer evaluation of each record (at most limit), beside its FEN, as a
// reference for the engine's own: "FEN; centipawns for the side to move".
int evaluate_data(const std::string& net_file, const std::vector<std::string>& inputs, long limit) {
    train::QuantNet net;
    std::string error;
    if (!train::read_net(net_file, net, error)) {
        fprintf(stderr, "tarvok-train: %s\n", error.c_str());
        return 2;
    }
    long shown = 0;
    for (const std::string& input : inputs) {
        const std::vector<std::string> files = train::data_files(input, error);
        for (const std::string& file : files) {
            std::vector<train::Record> records;
            size_t tail = 0;
            // Leaves the file loop with error set; the test after the loop then reports it and
            // ends the run, the same way as for an error from data_files.
            if (!train::read_records(file, records, tail, error)) break;
            for (const train::Record& r : records) {
                // The count runs on across files and inputs, so the limit holds for the whole run.
                // With a limit of 2 the records seen at counts 0 and 1 are printed and the third
                // ends the run; a limit of 0 prints nothing.
                if (shown++ >= limit) return 0;
                const train::Decoded d = train::decode(r);
                printf("%s; %d\n", train::fen_of(d).c_str(), net.evaluate(d));
            }
        }
        if (!error.empty()) {
            fprintf(stderr, "tarvok-train: %s\n", error.c_str());
            return 2;
        }
    }
    return 0;
}

// Swaps the extension for .txt, or appends .txt when the name has none. A dot counts only after
// the last slash: "nets/a.bin" gives "nets/a.txt", while "run.1/net" gives "run.1/net.txt" and not
// "run.txt".
std::string report_path(const std::string& net) {
    const size_t dot = net.rfind('.');
    const size_t slash = net.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return net.substr(0, dot) + ".txt";
    return net + ".txt";
}

// Called after train_net has succeeded, when the net is already on disk. A report that cannot be
// opened is therefore only a message: main still returns 0.
void write_report(const Options& o, const train::Outcome& r) {
    const std::string path = report_path(o.output);
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) {
        fprintf(stderr, "tarvok-train: %s: cannot be written\n", path.c_str());
        return;
    }
    const train::Arch& a = o.arch;
    fprintf(f, "net: %s\nhash: %016llx\ncommand: %s\n\n", o.output.c_str(),
            static_cast<unsigned long long>(r.hash), o.command_line.c_str());
    fprintf(f, "data (%s):\n%s", a.variant == 1 ? "knightmate" : "normal", r.data_report.c_str());
    fprintf(f, "positions: %ld to train, %ld held out (the last %.1f%% of each file)\n\n",
            r.train_positions, r.valid_positions, 100.0 * o.validation);
    fprintf(f,
            "architecture: 768 x %d inputs a perspective -> %d hidden (%s) x 2 -> 1, %d output "
            "buckets, QA %d, QB %d, SCALE %d, mirror %s, factorised %s\n",
            a.input_buckets, a.hidden, a.activation == train::SCRELU ? "SCReLU" : "CReLU",
            a.output_buckets, a.qa, a.qb, a.scale, a.mirror ? "on" : "off",
            o.factorise && a.input_buckets > 1 ? "yes" : "no");
    fprintf(f, "bucket map (a1..h8):");
    // A line break before each eighth square puts one rank on a line, with rank 1 at the top.
    for (int s = 0; s < 64; s++) fprintf(f, "%s%d", s % 8 == 0 ? "\n  " : " ", a.bucket_map[s]);
    // The schedule's detail is built in temporary strings whose c_str() goes straight to fprintf.
    // They live until the end of this full statement, so they must stay inside the call; a pointer
    // kept from them for later would dangle.
    fprintf(f,
            "\ntraining: %d epochs of %ld samples, batch %d, Adam, lr %g, %s schedule%s, warm-up "
            "%d batches, %d epochs on the quantisation grid, lambda %.2f, K %.0f, seed %llu, %d "
            "threads\n\n",
            o.epochs, o.epoch_size > 0 ? o.epoch_size : r.train_positions, o.batch, o.lr,
            o.schedule.c_str(),
            o.schedule == "step" ? (" (x" + std::to_string(o.step_gamma) + " every " +
                                    std::to_string(o.step_epochs) + " epochs)")
                                       .c_str()
                                 : (" (to " + std::to_string(o.lr_end) + ")").c_str(),
            o.warmup, o.qat_epochs, o.lambda, o.k, static_cast<unsigned long long>(o.seed),
            o.threads);
    fprintf(f, "held-out loss before training: %.6f\n", r.initial_valid_loss);
    // The three loss lists are read with one index, which relies on train_net appending one value
    // to each of them in every epoch.
    for (size_t e = 0; e < r.valid_loss.size(); e++)
        fprintf(f, "epoch %zu: train loss %.6f, held-out loss %.6f (rounded %.6f)\n", e + 1,
                r.train_loss[e], r.valid_loss[e], r.rounded_loss[e]);
    fprintf(f, "written: the net of epoch %d%s\n", r.best_epoch,
            o.keep_best ? " (the lowest held-out loss, rounded)" : " (the last)");
    fprintf(f,
            "\nquantisation check on %ld held-out positions (integer evaluation minus float): mean "
            "%.2f cp, largest %.1f cp (the mean evaluation is %.0f cp from zero); %ld would "
            "overflow an int32 output sum\n",
            r.checked, r.mean_diff, r.max_diff, r.mean_eval, r.overflows);
    fprintf(f, "loss on those positions: float %.6f, integer %.6f\n", r.checked_float_loss,
            r.checked_integer_loss);
    fprintf(f, "training time: %.0f s in all, %.0f samples/s\n", r.seconds, r.samples_per_second);
    fclose(f);
}

}  // namespace

// Options are read from left to right, so a repeated one takes its last value. After parsing,
// --check goes before --eval and --eval before training; all three need at least one data
// argument, and only training needs -o.
int main(int argc, char** argv) {
    const char* program = argv[0];
    Options o;
    // hardware_concurrency may return 0 when the number of cores is unknown; the floor of 1 keeps
    // the thread count usable as a divisor in the trainer.
    o.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    bool check = false;
    std::string eval_net;
    // Joined with single spaces and no quoting, for the report: an argument that itself holds a
    // space cannot be told from two arguments there.
    for (int i = 0; i < argc; i++) o.command_line += std::string(i ? " " : "") + argv[i];
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_usage(stdout, program);
            return 0;
        }
        // Options without a value are handled first and skip the rest of the loop, because below
        // this group the next argument is taken as the option's value. A new flag without a value
        // belongs here.
        if (arg == "--check") {
            check = true;
            continue;
        }
        if (arg == "--mirror") {
            o.arch.mirror = true;
            continue;
        }
        if (arg == "--factorise") {
            o.factorise = true;
            continue;
        }
        if (arg == "--last") {
            o.keep_best = false;
            continue;
        }
        if (arg == "--quiet") {
            o.progress = false;
            continue;
        }
        // Anything not starting with a dash is data, wherever it stands between the options. A
        // file whose name starts with a dash has to be given with a path, such as "./-name".
        if (arg.empty() || arg[0] != '-') {
            o.inputs.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return usage_error(program, arg + " needs a value");
        const char* value = argv[++i];
        long n = 0;
        const auto bad = [&] {
            return usage_error(program, "bad value for " + arg + ": " + value);
        };
        if (arg == "--eval") {
            eval_net = value;
        } else if (arg == "-o" || arg == "--out") {
            o.output = value;
        } else if (arg == "-v" || arg == "--variant") {
            if (strcmp(value, "normal") == 0) {
                o.arch.variant = 0;
            } else if (strcmp(value, "knightmate") == 0) {
                o.arch.variant = 1;
            } else {
                return bad();
            }
        } else if (arg == "-j" || arg == "--threads") {
            if (!parse_long(value, 1, 256, n)) return bad();
            o.threads = int(n);
        } else if (arg == "--epochs") {
            if (!parse_long(value, 1, 100000, n)) return bad();
            o.epochs = int(n);
        } else if (arg == "--epoch-size") {
            // Parsed straight into the option. The lower limit is 1, since the trainer and the
            // report take 0 or less as "the size of the training set".
            if (!parse_long(value, 1, 1L << 40, o.epoch_size)) return bad();
        } else if (arg == "--batch") {
            if (!parse_long(value, 1, 1 << 22, n)) return bad();
            o.batch = int(n);
        } else if (arg == "--lr") {
            if (!parse_double(value, 0, 1, o.lr)) return bad();
        } else if (arg == "--lr-end") {
            if (!parse_double(value, 0, 1, o.lr_end)) return bad();
        } else if (arg == "--schedule") {
            if (strcmp(value, "cosine") != 0 && strcmp(value, "step") != 0) return bad();
            o.schedule = value;
        } else if (arg == "--step-gamma") {
            if (!parse_double(value, 0, 1, o.step_gamma)) return bad();
        } else if (arg == "--step-epochs") {
            if (!parse_long(value, 1, 100000, n)) return bad();
            o.step_epochs = int(n);
        } else if (arg == "--warmup") {
            if (!parse_long(value, 0, 1 << 30, n)) return bad();
            o.warmup = int(n);
        } else if (arg == "--qat-epochs") {
            if (!parse_long(value, 0, 100000, n)) return bad();
            o.qat_epochs = int(n);
        } else if (arg == "--lambda") {
            if (!parse_double(value, 0, 1, o.lambda)) return bad();
        } else if (arg == "--k") {
            // K divides the score and the net's output in the trainer's sigmoids, so the range
            // starts at 1 and keeps zero out.
            if (!parse_double(value, 1, 1e5, o.k)) return bad();
        } else if (arg == "--validation") {
            if (!parse_double(value, 0.0001, 0.5, o.validation)) return bad();
        } else if (arg == "--max-positions") {
            if (!parse_long(value, 1, 1L << 40, o.max_positions)) return bad();
        } else if (arg == "--check-positions") {
            // Serves two modes: the number of held-out positions compared after training, where 0
            // skips the comparison, and the number of records printed by --eval.
            if (!parse_long(value, 0, 1L << 40, o.check_positions)) return bad();
        } else if (arg == "--seed") {
            if (!parse_long(value, 0, 1L << 62, n)) return bad();
            o.seed = uint64_t(n);
        } else if (arg == "--hidden") {
            if (!parse_long(value, 32, 1024, n) || n % 32 != 0) return bad();
            o.arch.hidden = int(n);
        } else if (arg == "--activation") {
            if (strcmp(value, "crelu") == 0) {
                o.arch.activation = train::CRELU;
            } else if (strcmp(value, "screlu") == 0) {
                o.arch.activation = train::SCRELU;
            } else {
                return bad();
            }
        } else if (arg == "--output-buckets") {
            if (!parse_long(value, 1, 16, n)) return bad();
            o.arch.output_buckets = int(n);
        } else if (arg == "--input-buckets") {
            // Sets both the map and the number of input buckets in the architecture, so the two
            // agree.
            if (!parse_buckets(value, o.arch)) return bad();
        } else if (arg == "--qa") {
            if (!parse_long(value, 1, 32767, n)) return bad();
            o.arch.qa = int(n);
        } else if (arg == "--qb") {
            if (!parse_long(value, 1, 32767, n)) return bad();
            o.arch.qb = int(n);
        } else if (arg == "--scale") {
            if (!parse_long(value, 1, 32767, n)) return bad();
            o.arch.scale = int(n);
        } else {
            return usage_error(program, "unknown option: " + arg);
        }
    }
    if (o.inputs.empty()) return usage_error(program, "no data given");
    if (check) return check_data(o.inputs);
    if (!eval_net.empty()) return evaluate_data(eval_net, o.inputs, o.check_positions);
    if (o.output.empty()) return usage_error(program, "no net file given (-o NET)");

    train::Outcome outcome;
    std::string error;
    // A failed run returns 1, which a caller can tell from the 2 of a wrong command line. No
    // report is written then.
    if (!train::train_net(o, outcome, error, stdout)) {
        fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    write_report(o, outcome);
    return 0;
}
