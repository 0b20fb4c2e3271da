// Tarvok chess engine.
// Training the net: shuffled batches over every core asked for, Adam with a learning-rate
// schedule, the held-out loss after each epoch, then the quantised file and its check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "train/data.h"
#include "train/net.h"

namespace train {

struct Options {
    std::vector<std::string> inputs;  // files or run folders
    std::string output;               // the net file; a report goes beside it (.txt)
    Arch arch;
    int threads = 1;
    int epochs = 10;
    long epoch_size = 0;  // samples an epoch; 0: the whole training set
    int batch = 16384;
    double lr = 1e-3;
    double lr_end = 1e-5;             // cosine: the rate at the end
    std::string schedule = "cosine";  // cosine, or step: lr * gamma every step_epochs epochs
    double step_gamma = 0.3;
    int step_epochs = 4;
    int warmup = 100;        // batches of linear warm-up
    bool factorise = false;  // input buckets share a factor row per feature while training
    int qat_epochs = 0;      // the last epochs train the weights as quantised (straight through)
    double lambda = 0.4;
    double k = 400;
    double validation = 0.02;  // the last fraction of each file is held out
    long max_positions = 0;    // 0: every record
    long check_positions = 100000;
    uint64_t seed = 1;
    bool keep_best = true;  // write the net of the epoch with the lowest held-out loss
    bool progress = true;   // progress lines as it goes
    std::string command_line;
};

// What a training run gives: the losses and the quantisation check, for the report and tests.
struct Outcome {
    std::string data_report;  // a line per input: its files and positions
    long train_positions = 0;
    long valid_positions = 0;
    double initial_valid_loss = 0;
    std::vector<double> valid_loss;    // after each epoch
    std::vector<double> rounded_loss;  // the same, with the weights rounded to the file's grid
    std::vector<double> train_loss;
    int best_epoch = 0;    // the epoch whose net was written (0: none improved on the start)
    double mean_eval = 0;  // |float evaluation| over the checked positions, for scale
    double mean_diff = 0;  // |integer - float| evaluation, centipawns, held-out positions
    double max_diff = 0;
    long checked = 0;
    long overflows = 0;  // positions whose output sum would wrap in int32
    // The loss on the checked positions, of the float and of the integer evaluation.
    double checked_float_loss = 0, checked_integer_loss = 0;
    double seconds = 0;
    double samples_per_second = 0;
    uint64_t hash = 0;
};

// train_net: runs the whole training; false with the reason on stderr-worthy failures.
bool train_net(const Options& o, Outcome& outcome, std::string& error, FILE* log);

// The mean loss of the float net over the records (threads workers), as training measures it.
double loss_of(const FloatNet& net, const std::vector<Record>& records, double lambda, double k,
               int threads);

}  // namespace train
