// Tarvok chess engine.
// The training loop: hand-written sparse forward and backward passes over worker threads, lazy
// Adam on the feature rows a batch touched, dense Adam on the rest.
#include "train/trainer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

// The hot loops get an AVX2 and FMA copy chosen at run time; the build stays x86-64-v2.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define TRAIN_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define TRAIN_HOT
#endif

namespace train {

namespace {

using Clock = std::chrono::steady_clock;

// steady_clock does not jump when the system time is changed, so the durations and rates built on
// it cannot turn negative.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fixed set of worker threads; run(job) calls job(t) for every t, the caller being worker 0.
class Pool {
public:
    // Starts n - 1 threads, numbered from 1, because the caller of run does the share of worker 0.
    // With n = 1 there are no threads and run is a plain call.
    explicit Pool(int n) : size_(n) {
        for (int t = 1; t < n; t++) threads_.emplace_back([this, t] { loop(t); });
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            // The workers wait for a change of generation_, not for stop_, so the number must
            // change here too. Without it they would sleep on and the joins below would not
            // return.
            generation_++;
        }
        wake_.notify_all();
        for (auto& th : threads_) th.join();
    }
    int size() const { return size_; }
    // Hands the job to the threads, does share 0 itself and returns once the others are done. On
    // return everything the workers wrote is visible to the caller, which is what lets train_net
    // run one phase after another. Calls must not overlap or be nested, as there is one job and
    // one counter.
    void run(const std::function<void(int)>& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the address is kept. The caller's function object outlives its use because run
            // does not return before pending_ is 0.
            job_ = &job;
            pending_ = size_ - 1;
            generation_++;
        }
        wake_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void loop(int t) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Comparing generations covers both a spurious wake-up, where the number is
                // unchanged, and a thread that reaches the wait after notify_all, where it has
                // already changed. Each worker therefore runs each job once.
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (stop_) return;
                job = job_;
            }
            (*job)(t);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                pending_--;
            }
            done_.notify_one();
        }
    }

    int size_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool stop_ = false;
};

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// What one worker accumulates over its share of a batch.
struct Worker {
    std::vector<float> grad_w;  // rows of the feature weights, only the touched ones non-zero
    // One byte a row, set by run_share and cleared by the update. Bytes matter: the update clears
    // neighbouring rows from different threads, which would be a data race with the packed bits of
    // vector<bool>.
    std::vector<uint8_t> touched;
    // Added to position by position and cleared by the update after each batch, so they must be
    // zero when a batch begins.
    std::vector<float> grad_bias, grad_out, grad_out_bias;
    std::vector<float> acc, act, delta;  // scratch: two halves of H each
    double loss = 0;
};

// The target of a record and its loss-weighted parts.
float target_of(const Decoded& d, float lambda, float k) {
    // lambda weighs the game's result against the score, which the sigmoid brings onto the same
    // scale of 0 to 1. With lambda 0.4, a result of 1 and a score of 0 the target is 0.4 x 1 + 0.6
    // x 0.5 = 0.7.
    return lambda * stm_result(d) + (1.0f - lambda) * sigmoid(stm_score(d) / k);
}

// Forward pass of one position into acc (both perspectives, the side to move first) and act;
// returns the output before the scale, so that out_f = SCALE * value.
TRAIN_HOT float forward(const FloatNet& net, const Decoded& d, float* acc, float* act,
                        int* index_us, int* index_them, int& n) {
    const int h = net.arch.hidden;
    const int us = d.black_to_move ? 1 : 0;
    n = features(net.arch, d, us, index_us);
    // The count is dropped: there is one feature per piece, so both perspectives have the same n.
    features(net.arch, d, 1 - us, index_them);
    float* a0 = acc;
    float* a1 = acc + h;
    const float* b = net.bias.data();
    for (int i = 0; i < h; i++) {
        a0[i] = b[i];
        a1[i] = b[i];
    }
    // The first layer's product with a vector of zeros and ones is just the sum of the active
    // rows. A position with 20 pieces adds 20 rows per perspective instead of multiplying through
    // all the inputs.
    for (int k = 0; k < n; k++) {
        const float* r0 = &net.w[size_t(index_us[k]) * size_t(h)];
        const float* r1 = &net.w[size_t(index_them[k]) * size_t(h)];
        for (int i = 0; i < h; i++) {
            a0[i] += r0[i];
            a1[i] += r1[i];
        }
    }
    const float* o = &net.out[size_t(output_bucket(net.arch, d.count)) * 2 * size_t(h)];
    float sum = 0;
    // The activation is chosen outside the loops so that each loop has no branch on it and can be
    // vectorised. SCReLU clips to 0..1 and squares: 0.5 gives 0.25, and 1.7 gives 1. act keeps the
    // result for the gradient of the output weights.
    if (net.arch.activation == SCRELU) {
#pragma omp simd reduction(+ : sum)
        for (int i = 0; i < 2 * h; i++) {
            const float v = std::min(std::max(acc[i], 0.0f), 1.0f);
            act[i] = v * v;
            sum += act[i] * o[i];
        }
    } else {
#pragma omp simd reduction(+ : sum)
        for (int i = 0; i < 2 * h; i++) {
            const float v = std::min(std::max(acc[i], 0.0f), 1.0f);
            act[i] = v;
            sum += v * o[i];
        }
    }
    return sum + net.out_bias[size_t(output_bucket(net.arch, d.count))];
}

// Forward and backward passes over records [first, last) of the batch, into the worker's sums.
TRAIN_HOT void run_share(const FloatNet& net, const Record* const* batch, int first, int last,
                         float lambda, float k, float inv_batch, Worker& wk) {
    const int h = net.arch.hidden;
    const float scale = float(net.arch.scale);
    // One entry per piece, so 32 is enough for boards of up to 32 pieces.
    int index_us[32], index_them[32], n = 0;
    float* acc = wk.acc.data();
    float* act = wk.act.data();
    float* delta = wk.delta.data();
    for (int s = first; s < last; s++) {
        const Decoded d = decode(*batch[s]);
        const float value = forward(net, d, acc, act, index_us, index_them, n);
        // value x SCALE is the evaluation in centipawns and K turns it into an expected result.
        // With both at 400, a value of 1 is 400 centipawns and gives p = sigmoid(1), about 0.731.
        const float p = sigmoid(value * scale / k);
        const float t = target_of(d, lambda, k);
        wk.loss += double((p - t) * (p - t));
        // d loss / d value: the scale and 1/K of the sigmoid's argument, the mean over the batch.
        const float g = 2.0f * (p - t) * p * (1.0f - p) * scale / k * inv_batch;
        const int ob = output_bucket(net.arch, d.count);
        const float* o = &net.out[size_t(ob) * 2 * size_t(h)];
        float* go = &wk.grad_out[size_t(ob) * 2 * size_t(h)];
        wk.grad_out_bias[size_t(ob)] += g;
        if (net.arch.activation == SCRELU) {
            for (int i = 0; i < 2 * h; i++) {
                // The output is a sum of act x weight, so the gradient of each output weight is g
                // times its activation.
                go[i] += g * act[i];
                const float x = acc[i];
                // The slope of the squared clip is 2x between 0 and 1 and zero outside, so a
                // saturated unit passes nothing back to its features. At x = 0.25 the factor is
                // 0.5.
                delta[i] = x > 0.0f && x < 1.0f ? g * o[i] * 2.0f * x : 0.0f;
            }
        } else {
            for (int i = 0; i < 2 * h; i++) {
                go[i] += g * act[i];
                const float x = acc[i];
                delta[i] = x > 0.0f && x < 1.0f ? g * o[i] : 0.0f;
            }
        }
        float* gb = wk.grad_bias.data();
        // Both perspectives start from the same bias vector, so its gradient is the sum of the two
        // halves of delta.
        for (int i = 0; i < h; i++) gb[i] += delta[i] + delta[h + i];
        for (int j = 0; j < n; j++) {
            // Each perspective's half of delta goes to the rows that perspective activated. A row
            // active in both gets both, since these are additions. The sums belong to this worker
            // alone, so no lock is needed.
            float* r0 = &wk.grad_w[size_t(index_us[j]) * size_t(h)];
            for (int i = 0; i < h; i++) r0[i] += delta[i];
            float* r1 = &wk.grad_w[size_t(index_them[j]) * size_t(h)];
            for (int i = 0; i < h; i++) r1[i] += delta[h + i];
            wk.touched[size_t(index_us[j])] = 1;
            wk.touched[size_t(index_them[j])] = 1;
        }
    }
}

// The float net whose weights are the quantised ones, divided back: what the engine computes,
// up to its integer divisions.
void round_to_grid(const FloatNet& from, FloatNet& to) {
    const Arch& a = from.arch;
    const auto grid = [](const std::vector<float>& x, std::vector<float>& y, float steps) {
        // Rounds to the nearest multiple of 1 / steps. At QA 255 a weight of 0.5 is 127.5 steps,
        // goes to 128 and comes back as about 0.50196; at QB 64 it is exactly 32 steps and stays
        // 0.5. The target vectors must already have their size.
        for (size_t i = 0; i < x.size(); i++) y[i] = std::nearbyint(x[i] * steps) / steps;
    };
    grid(from.w, to.w, float(a.qa));
    grid(from.bias, to.bias, float(a.qa));
    grid(from.out, to.out, float(a.qb));
    // An output sum carries the factor QA of the activations and QB of the weights, so its bias is
    // held in steps of 1 / (QA x QB): 1 / 16320 at 255 and 64.
    grid(from.out_bias, to.out_bias, float(a.qa) * float(a.qb));
}

struct Adam {
    // The running means of the gradient and of its square, one entry per parameter and in the same
    // order, so a row's offset into the weights is its offset here as well.
    std::vector<float> m, v;
    void allocate(size_t n) {
        m.assign(n, 0.0f);
        v.assign(n, 0.0f);
    }
};

// One Adam step over params [first, last) with the gradient g, then the clip.
TRAIN_HOT void adam_step(float* param, const float* g, float* m, float* v, size_t count, float rate,
                         float beta1, float beta2, float correction1, float correction2,
                         float clip) {
    for (size_t i = 0; i < count; i++) {
        // In the first step m becomes 0.1 g and v 0.001 g squared; divided by the corrections 0.1
        // and 0.001 they are g and g squared, so the parameter moves by about the full rate
        // whatever the size of g. The 1e-8 keeps the division defined while v is still zero.
        m[i] = beta1 * m[i] + (1.0f - beta1) * g[i];
        v[i] = beta2 * v[i] + (1.0f - beta2) * g[i] * g[i];
        const float update = rate * (m[i] / correction1) / (std::sqrt(v[i] / correction2) + 1e-8f);
        param[i] = std::clamp(param[i] - update, -clip, clip);
    }
}

// The contract's clip: 1.98 keeps 33 feature weights and the bias inside int16 at QA 255, and an
// output weight within 127 at QB 64, so that v * O fits int16 for the engine's multiply; a larger
// QB clips the output weights to 127 / QB.
constexpr float CLIP = 1.98f;
// At QB 64 the quotient is 1.984 and the general clip of 1.98 holds; at QB 128 it is 0.992 and
// takes over.
float output_clip(const Arch& a) { return std::min(CLIP, 127.0f / float(a.qb)); }

// The data: every whole record of every file, the last fraction of each file held out.
bool load(const Options& o, std::vector<Record>& train_set, std::vector<Record>& valid_set,
          std::string& report, std::string& error) {
    for (const std::string& input : o.inputs) {
        const std::vector<std::string> files = data_files(input, error);
        if (!error.empty()) return false;
        long folder_records = 0;
        for (const std::string& file : files) {
            std::vector<Record> records;
            size_t tail = 0;
            if (!read_records(file, records, tail, error)) return false;
            for (const Record& r : records) {
                // The variant is checked record by record and one mismatch ends the load, so
                // positions of the two variants are not mixed in one training.
                if (decode(r).knightmate != (o.arch.variant == 1)) {
                    error = file + ": holds positions of the other variant";
                    return false;
                }
            }
            // Rounded to the nearest record for each file on its own: at 0.02 a file of 1000
            // records holds out 20, while one of 20 records gives 0.4 and so holds out none.
            const auto held = size_t(std::llround(double(records.size()) * o.validation));
            const size_t split = records.size() - held;
            train_set.insert(train_set.end(), records.begin(), records.begin() + long(split));
            valid_set.insert(valid_set.end(), records.begin() + long(split), records.end());
            folder_records += long(records.size());
        }
        report += "  " + input + ": " + std::to_string(files.size()) + " files, " +
                  std::to_string(folder_records) + " positions\n";
    }
    if (o.max_positions > 0 && long(train_set.size()) > o.max_positions) {
        // An even thinning keeps every file's share.
        std::vector<Record> kept;
        // With 1000 records and a limit of 300 the step is 3.33 and the records kept are 0, 3, 6,
        // 10 and so on up to 996. The held-out set is not thinned.
        const double step = double(train_set.size()) / double(o.max_positions);
        for (long i = 0; i < o.max_positions; i++)
            kept.push_back(train_set[size_t(double(i) * step)]);
        train_set.swap(kept);
    }
    // Later code divides by and indexes into both sets, so an empty one is refused here. A
    // held-out fraction that rounds to 0 in each file ends up here too.
    if (train_set.empty() || valid_set.empty()) {
        error = "too few positions to train and hold some out";
        return false;
    }
    return true;
}

std::string format_duration(double seconds) {
    // Rounded to whole seconds, with negative input shown as zero; 3725 seconds come out as
    // "1:02:05".
    const long s = std::lround(std::max(seconds, 0.0));
    char text[32];
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

}  // namespace

// The mean squared error over the records by the same formula as run_share, without gradients.
// threads must be at least 1, as it divides the work. An empty set gives 0.
double loss_of(const FloatNet& net, const std::vector<Record>& records, double lambda, double k,
               int threads) {
    Pool pool(threads);
    std::vector<double> sums(static_cast<size_t>(threads), 0.0);
    const size_t n = records.size();
    pool.run([&](int t) {
        // Contiguous shares that meet without gaps or overlaps: 10 records on 3 threads are 0..2,
        // 3..5 and 6..9.
        const size_t first = n * size_t(t) / size_t(threads);
        const size_t last = n * size_t(t + 1) / size_t(threads);
        std::vector<float> acc(2 * size_t(net.arch.hidden)), act(acc.size());
        int index_us[32], index_them[32], count = 0;
        double sum = 0;
        for (size_t i = first; i < last; i++) {
            const Decoded d = decode(records[i]);
            const float value =
                forward(net, d, acc.data(), act.data(), index_us, index_them, count);
            const float p = sigmoid(value * float(net.arch.scale) / float(k));
            const float target = target_of(d, float(lambda), float(k));
            sum += double((p - target) * (p - target));
        }
        // Each worker sums locally and writes its own element once, so no lock is needed. The
        // total is formed after run has returned.
        sums[size_t(t)] = sum;
    });
    double total = 0;
    for (const double s : sums) total += s;
    return n == 0 ? 0.0 : total / double(n);
}

// Loads the data, trains, keeps one net, writes it and measures the written file against the float
// model. Expects a fresh Outcome, since the losses are appended and some sums are added to its
// fields. On false, error holds the reason and the remaining fields of the outcome may be unset.
bool train_net(const Options& o, Outcome& outcome, std::string& error, FILE* log) {
    const auto start = Clock::now();
    // Checked before the data is loaded and before the sizes below are computed from the
    // architecture.
    const std::string fault = arch_fault(o.arch);
    if (!fault.empty()) {
        error = "bad architecture: " + fault;
        return false;
    }
    std::vector<Record> train_set, valid_set;
    std::string data_report;
    if (!load(o, train_set, valid_set, data_report, error)) return false;
    outcome.train_positions = long(train_set.size());
    outcome.valid_positions = long(valid_set.size());
    outcome.data_report = data_report;
    fprintf(log, "data:\n%s", data_report.c_str());
    fprintf(log, "positions: %ld to train, %ld held out\n", outcome.train_positions,
            outcome.valid_positions);

    const Arch& a = o.arch;
    const int h = a.hidden;
    const size_t rows = size_t(a.input_buckets) * FEATURES;
    FloatNet net;
    net.arch = a;
    net.allocate();
    // One generator serves the starting weights and then the shuffles, in that order. Drawing one
    // number more or less here changes all later shuffles for the same seed.
    std::mt19937_64 rng(o.seed);
    {
        std::uniform_real_distribution<float> feature(-0.1f, 0.1f);
        for (float& x : net.w) x = feature(rng);
        // The more inputs the output sums, the smaller their starting weights: with 256 hidden
        // units there are 512 of them and the bound is 1 / sqrt(512), about 0.044.
        const float bound = 1.0f / std::sqrt(float(2 * h));
        std::uniform_real_distribution<float> output(-bound, bound);
        for (float& x : net.out) x = output(rng);
    }

    // Factorised buckets: each bucket's row is its own weights plus a row shared by every bucket
    // (it learns what a piece on a square is worth whatever the king's bucket); the file gets the
    // sums. The shared rows start random, the own ones at zero, and each part is clipped to half
    // the contract's bound, so that the sum stays inside it.
    const bool factorise = o.factorise && a.input_buckets > 1;
    std::vector<float> own, shared, reduced;
    std::vector<uint8_t> reduced_touched;
    Adam adam_shared;
    if (factorise) {
        own.assign(net.w.size(), 0.0f);
        shared.assign(size_t(FEATURES) * size_t(h), 0.0f);
        // The random rows already drawn for the first bucket become the shared rows, and the loop
        // below copies them over every bucket. From here on net.w = own + shared has to hold,
        // because the passes read only net.w.
        std::copy(net.w.begin(), net.w.begin() + long(shared.size()), shared.begin());
        for (size_t row = 0; row < rows; row++)
            std::copy(shared.begin() + long((row % FEATURES) * size_t(h)),
                      shared.begin() + long((row % FEATURES + 1) * size_t(h)),
                      net.w.begin() + long(row * size_t(h)));
        // Holds each touched row's summed gradient from the first update pass until the shared
        // pass has read it; the workers' own sums are cleared by then.
        reduced.assign(net.w.size(), 0.0f);
        reduced_touched.assign(rows, 0);
        adam_shared.allocate(shared.size());
    }
    const float part_clip = factorise ? CLIP / 2 : CLIP;

    const int threads = std::max(1, o.threads);
    Pool pool(threads);
    const auto worker_count = static_cast<size_t>(threads);
    std::vector<Worker> workers(worker_count);
    for (Worker& wk : workers) {
        // Each worker has a full copy of the feature gradients: 768 x 256 floats are 786432 bytes
        // per input bucket, times the number of threads. In return run_share needs no locking, and
        // only touched rows are visited when clearing.
        wk.grad_w.assign(rows * size_t(h), 0.0f);
        wk.touched.assign(rows, 0);
        wk.grad_bias.assign(size_t(h), 0.0f);
        wk.grad_out.assign(net.out.size(), 0.0f);
        wk.grad_out_bias.assign(net.out_bias.size(), 0.0f);
        wk.acc.assign(2 * size_t(h), 0.0f);
        wk.act.assign(2 * size_t(h), 0.0f);
        wk.delta.assign(2 * size_t(h), 0.0f);
    }
    Adam adam_w, adam_bias, adam_out, adam_out_bias;
    adam_w.allocate(net.w.size());
    adam_bias.allocate(net.bias.size());
    adam_out.allocate(net.out.size());
    adam_out_bias.allocate(net.out_bias.size());
    // One row of scratch for each worker, at offset t x h.
    std::vector<float> row_sum(size_t(threads) * size_t(h));
    std::vector<float> small_sum(net.bias.size() + net.out.size() + net.out_bias.size());

    const int batch = std::max(1, std::min(o.batch, int(train_set.size())));
    const long epoch_size = o.epoch_size > 0 ? o.epoch_size : long(train_set.size());
    // Whole batches only: 100000 samples at a batch of 16384 make 6 steps, that is 98304 samples.
    // An epoch smaller than one batch still makes one step.
    const long steps_per_epoch = std::max(1L, epoch_size / batch);
    const long total_steps = steps_per_epoch * o.epochs;
    std::vector<uint32_t> order(train_set.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = uint32_t(i);
    size_t cursor = order.size();  // shuffled afresh when used up
    // Points into train_set, which must not grow or be reordered from here on; the shuffles move
    // the indices in order instead.
    std::vector<const Record*> batch_records(static_cast<size_t>(batch));

    outcome.initial_valid_loss = loss_of(net, valid_set, o.lambda, o.k, threads);
    fprintf(log, "held-out loss before training: %.6f\n", outcome.initial_valid_loss);
    fflush(log);
    const bool terminal = isatty(fileno(stdout)) != 0;
    const auto train_start = Clock::now();
    auto last_progress = train_start;
    long step = 0;
    // Starts as the untrained net with its loss as the mark to beat. If the best net is to be kept
    // and no epoch gets below that loss, this is the net written.
    FloatNet best = net;
    // A copy, so that the architecture and the sizes are in place for round_to_grid, which only
    // overwrites the values.
    FloatNet grid = net;
    double best_loss = outcome.initial_valid_loss;
    const float beta1 = 0.9f, beta2 = 0.999f;
    for (int epoch = 0; epoch < o.epochs; epoch++) {
        double epoch_loss = 0;
        for (long s = 0; s < steps_per_epoch; s++, step++) {
            for (int i = 0; i < batch; i++) {
                // The cursor runs on across batches and epochs, so every record is used once
                // before a new shuffle, even when an epoch is shorter than the set. A batch may
                // take its first records from one shuffle and the rest from the next.
                if (cursor == order.size()) {
                    std::shuffle(order.begin(), order.end(), rng);
                    cursor = 0;
                }
                batch_records[size_t(i)] = &train_set[order[cursor++]];
            }
            const float lambda = float(o.lambda), k = float(o.k), inv = 1.0f / float(batch);
            // In the last qat_epochs the passes see the weights on the quantisation's grid and
            // the gradient goes straight through to the float weights.
            const bool on_grid = epoch >= o.epochs - o.qat_epochs;
            // Needed in each step, since Adam has moved net since the last rounding. The updates
            // go to net and not to grid: steps smaller than half a grid unit would otherwise be
            // rounded away and never add up.
            if (on_grid) round_to_grid(net, grid);
            const FloatNet& seen = on_grid ? grid : net;
            pool.run([&](int t) {
                // Within the command line's limits the product fits an int: a batch of 4194304
                // times 256 threads is 1073741824. The same split as in loss_of, so the shares
                // cover the batch exactly.
                const int first = batch * t / threads, last = batch * (t + 1) / threads;
                run_share(seen, batch_records.data(), first, last, lambda, k, inv,
                          workers[size_t(t)]);
            });
            // The rate: linear warm-up, then cosine to lr_end or steps down by epochs.
            double rate = o.lr;
            if (o.schedule == "step") {
                // Whole epochs divided: with lr 0.001, gamma 0.3 and 4 epochs a step, epochs 0 to
                // 3 run at 0.001, 4 to 7 at 0.0003 and 8 on at 0.00009.
                const int steps_down = epoch / std::max(1, o.step_epochs);
                rate = o.lr * std::pow(o.step_gamma, double(steps_down));
            } else {
                const double progress = double(step) / double(std::max(1L, total_steps));
                // The cosine goes from 1 to -1, so the rate falls from lr to lr_end; halfway
                // between 0.001 and 0.00001 it is 0.000505. The last step has a progress just
                // below 1 and so lies slightly above lr_end.
                rate = o.lr_end + (o.lr - o.lr_end) * 0.5 * (1.0 + std::cos(M_PI * progress));
            }
            // With 100 warm-up batches step 0 runs at a hundredth of the rate and step 99 at all
            // of it. A warm-up of 0 makes the condition false, so there is no division by zero.
            if (step < o.warmup) rate *= double(step + 1) / double(o.warmup);
            // Undo the pull towards zero of moments that start at zero. They count batches, not
            // the updates of a single row, so a rarely touched feature row gets the same
            // corrections as the others.
            const auto t1 = float(1.0 - std::pow(double(beta1), double(step + 1)));
            const auto t2 = float(1.0 - std::pow(double(beta2), double(step + 1)));
            const auto r = float(rate);
            // A second run, so that all gradients are complete and nobody is still reading the
            // weights. The split by rows lets each worker alone change its rows in net.w and in
            // every worker's sums.
            pool.run([&](int t) {
                // Feature rows, split among the workers: the sum of the workers that touched the
                // row, Adam on it, the row's sums cleared; untouched rows keep their moments.
                float* sum = &row_sum[size_t(t) * size_t(h)];
                const size_t first = rows * size_t(t) / size_t(threads);
                const size_t last = rows * size_t(t + 1) / size_t(threads);
                for (size_t row = first; row < last; row++) {
                    bool any = false;
                    for (Worker& wk : workers) {
                        if (wk.touched[row] == 0) continue;
                        float* g = &wk.grad_w[row * size_t(h)];
                        // The first contribution overwrites what the previous row left in the
                        // scratch and later ones add to it, so sum needs no clearing.
                        if (!any) {
                            std::copy(g, g + h, sum);
                        } else {
                            for (int i = 0; i < h; i++) sum[i] += g[i];
                        }
                        std::fill(g, g + h, 0.0f);
                        wk.touched[row] = 0;
                        any = true;
                    }
                    if (!any) continue;
                    const size_t at = row * size_t(h);
                    // With factorised buckets the step moves the bucket's own part, and adam_w
                    // then holds the moments of that part. net.w is stale for these rows until the
                    // shared pass below has rebuilt them.
                    adam_step(factorise ? &own[at] : &net.w[at], sum, &adam_w.m[at], &adam_w.v[at],
                              size_t(h), r, beta1, beta2, t1, t2, part_clip);
                    if (factorise) {
                        std::copy(sum, sum + h, &reduced[at]);
                        reduced_touched[row] = 1;
                    }
                }
                // The other workers may still be busy with feature rows; that is harmless, as the
                // biases and output weights below are touched by worker 0 alone in this phase.
                if (t != 0) return;
                // The small dense parts, on the first worker.
                const auto reduce = [&](std::vector<float> Worker::*part, float* into) {
                    // Adds up one part of all workers into its place in small_sum and zeroes it in
                    // each worker for the next batch. Unlike the feature rows these parts are
                    // taken whole, without a touched flag.
                    const size_t n = (workers[0].*part).size();
                    std::fill(into, into + n, 0.0f);
                    for (Worker& wk : workers) {
                        std::vector<float>& g = wk.*part;
                        for (size_t i = 0; i < n; i++) into[i] += g[i];
                        std::fill(g.begin(), g.end(), 0.0f);
                    }
                };
                // small_sum is laid out as bias, output weights, output biases, one after the
                // other, matching the size it was given.
                float* gb = small_sum.data();
                float* go = gb + net.bias.size();
                float* gob = go + net.out.size();
                reduce(&Worker::grad_bias, gb);
                reduce(&Worker::grad_out, go);
                reduce(&Worker::grad_out_bias, gob);
                adam_step(net.bias.data(), gb, adam_bias.m.data(), adam_bias.v.data(),
                          net.bias.size(), r, beta1, beta2, t1, t2, CLIP);
                adam_step(net.out.data(), go, adam_out.m.data(), adam_out.v.data(), net.out.size(),
                          r, beta1, beta2, t1, t2, output_clip(a));
                // The output bias is a 32-bit word in the file: no clip it could reach.
                adam_step(net.out_bias.data(), gob, adam_out_bias.m.data(), adam_out_bias.v.data(),
                          net.out_bias.size(), r, beta1, beta2, t1, t2, 1e6f);
            });
            if (factorise) {
                // Has to be a run of its own: the rows of one feature in different buckets were
                // summed by different workers, and all of them must be finished. This time the
                // split is by feature, so one worker owns all the buckets' rows of a feature.
                pool.run([&](int t) {
                    // The shared rows take the sum of their buckets' gradients; every bucket's
                    // row of a changed feature is the sum of its parts again.
                    float* sum = &row_sum[size_t(t) * size_t(h)];
                    const size_t first = size_t(FEATURES) * size_t(t) / size_t(threads);
                    const size_t last = size_t(FEATURES) * size_t(t + 1) / size_t(threads);
                    for (size_t f = first; f < last; f++) {
                        bool any = false;
                        std::fill(sum, sum + h, 0.0f);
                        // Rows of the same feature lie 768 apart: feature 5 is in rows 5, 773,
                        // 1541 and so on. As each row is own + shared, the gradient of the shared
                        // part is the sum of the gradients of these rows.
                        for (size_t row = f; row < rows; row += FEATURES) {
                            if (reduced_touched[row] == 0) continue;
                            const float* g = &reduced[row * size_t(h)];
                            for (int i = 0; i < h; i++) sum[i] += g[i];
                            reduced_touched[row] = 0;
                            any = true;
                        }
                        // With no bucket touched neither part has changed, so the rows in net.w
                        // are still right.
                        if (!any) continue;
                        const size_t at = f * size_t(h);
                        adam_step(&shared[at], sum, &adam_shared.m[at], &adam_shared.v[at],
                                  size_t(h), r, beta1, beta2, t1, t2, part_clip);
                        // Every bucket is rebuilt, including those the batch did not touch,
                        // because the shared part has moved under all of them. Each part is
                        // clipped to 0.99, so the sum stays within 1.98.
                        for (size_t row = f; row < rows; row += FEATURES) {
                            for (int i = 0; i < h; i++)
                                net.w[row * size_t(h) + size_t(i)] =
                                    own[row * size_t(h) + size_t(i)] + shared[at + size_t(i)];
                        }
                    }
                });
            }
            double batch_loss = 0;
            for (Worker& wk : workers) {
                batch_loss += wk.loss;
                // Reset here, since run_share only adds to it.
                wk.loss = 0;
            }
            epoch_loss += batch_loss;
            const double since =
                std::chrono::duration<double>(Clock::now() - last_progress).count();
            // At most once a second on a terminal, where the line overwrites itself, and every 15
            // seconds otherwise, where each report is a new line. The last step is shown in either
            // case.
            if (o.progress && (since >= (terminal ? 1.0 : 15.0) || step + 1 == total_steps)) {
                last_progress = Clock::now();
                // Measured from the start of training, so the time spent on held-out losses
                // between epochs is part of the rate and of the estimate of the time left.
                const double elapsed = seconds_since(train_start);
                const double rate_s = double(step + 1) * batch / elapsed;
                const double left = double(total_steps - step - 1) * batch / rate_s;
                printf("%sepoch %d/%d %3.0f%%  loss %.6f  %.0f samples/s  lr %.2e  %s left%s",
                       terminal ? "\r" : "", epoch + 1, o.epochs,
                       100.0 * double(s + 1) / double(steps_per_epoch),
                       epoch_loss / (double(s + 1) * batch), rate_s, rate,
                       format_duration(left).c_str(), terminal ? "   " : "\n");
                fflush(stdout);
            }
        }
        // Divides by the samples actually used, which can be fewer than the epoch size when that
        // is not a multiple of the batch.
        const double train_loss = epoch_loss / double(steps_per_epoch * batch);
        // The held-out loss of the float net and of the net rounded as the file holds it; the
        // rounded one, what the engine computes, chooses the epoch kept. Once on the grid the
        // float net is the rounded one.
        const bool on_grid = epoch >= o.epochs - o.qat_epochs;
        // Repeated even when the last steps were on the grid: the rounding then was made before
        // the final Adam step.
        round_to_grid(net, grid);
        const double valid_loss = loss_of(on_grid ? grid : net, valid_set, o.lambda, o.k, threads);
        const double rounded_loss =
            on_grid ? valid_loss : loss_of(grid, valid_set, o.lambda, o.k, threads);
        outcome.train_loss.push_back(train_loss);
        outcome.valid_loss.push_back(valid_loss);
        outcome.rounded_loss.push_back(rounded_loss);
        // Strictly lower, so of two equal epochs the earlier is kept. When the last net is wanted,
        // each epoch replaces the one before.
        if (rounded_loss < best_loss || !o.keep_best) {
            best_loss = rounded_loss;
            best = on_grid ? grid : net;
            outcome.best_epoch = epoch + 1;
        }
        if (o.progress && terminal) printf("\n");
        fprintf(log, "epoch %d: train loss %.6f, held-out loss %.6f (rounded %.6f), %s elapsed\n",
                epoch + 1, train_loss, valid_loss, rounded_loss,
                format_duration(seconds_since(train_start)).c_str());
        fflush(log);
    }
    const double train_seconds = seconds_since(train_start);
    outcome.samples_per_second = double(total_steps) * batch / std::max(train_seconds, 1e-9);

    // The net of the best epoch (or the last), quantised and read back as the engine would, then
    // checked against the float model.
    net = best;
    if (o.keep_best)
        fprintf(log, "kept the net of epoch %d, held-out loss %.6f (rounded)\n", outcome.best_epoch,
                best_loss);
    const QuantNet written = quantise(net);
    // The net goes to disk and is read back before the check, so the numbers below describe the
    // file and not the copy in memory. A failure in either call ends the run with the error it
    // set.
    if (!write_net(o.output, written, error)) return false;
    QuantNet q;
    if (!read_net(o.output, q, error)) return false;
    const std::vector<uint8_t> bytes = net_bytes(q);
    // The hash is taken from offset 112 of the bytes, inside the header of 128, so that the log
    // and the report show the one stored in the file.
    memcpy(&outcome.hash, bytes.data() + 112, sizeof outcome.hash);
    // Positions spread over the whole held-out set, every file's share alike.
    const long check = std::min(long(valid_set.size()), o.check_positions);
    double diff_sum = 0, float_loss = 0, integer_loss = 0;
    for (long i = 0; i < check; i++) {
        // With 1000 held-out records and 300 checks this picks 0, 3, 6, 10 and so on up to 996.
        // With no checks the loop does not run, so the division by check cannot meet a zero.
        const Decoded d = decode(valid_set[size_t(i) * valid_set.size() / size_t(check)]);
        bool overflow = false;
        const int integer = q.evaluate(d, &overflow);
        const float real = net.evaluate(d);
        // Absolute, so that errors in opposite directions do not cancel out in the mean.
        const double diff = std::fabs(double(integer) - double(real));
        diff_sum += diff;
        outcome.mean_eval += std::fabs(double(real));
        outcome.max_diff = std::max(outcome.max_diff, diff);
        if (overflow) outcome.overflows++;
        const double target = target_of(d, float(o.lambda), float(o.k));
        // evaluate already returns centipawns, so SCALE does not appear here as it does in
        // loss_of. Both losses use the same target, and their difference is what quantisation
        // costs on these positions.
        const double pf = 1.0 / (1.0 + std::exp(-double(real) / o.k));
        const double pi = 1.0 / (1.0 + std::exp(-double(integer) / o.k));
        float_loss += (pf - target) * (pf - target);
        integer_loss += (pi - target) * (pi - target);
    }
    outcome.checked = check;
    // The sums become means only here, and a check of 0 positions reports zeros instead of
    // dividing by zero.
    outcome.mean_diff = check > 0 ? diff_sum / double(check) : 0.0;
    outcome.mean_eval = check > 0 ? outcome.mean_eval / double(check) : 0.0;
    outcome.checked_float_loss = check > 0 ? float_loss / double(check) : 0.0;
    outcome.checked_integer_loss = check > 0 ? integer_loss / double(check) : 0.0;
    outcome.seconds = seconds_since(start);
    fprintf(log, "net: %s, hash %016llx\n", o.output.c_str(),
            static_cast<unsigned long long>(outcome.hash));
    fprintf(log,
            "quantisation check on %ld held-out positions: integer minus float evaluation, mean "
            "%.2f cp, largest %.1f cp (the mean evaluation is %.0f cp from zero); %ld would "
            "overflow an int32 output sum\n",
            outcome.checked, outcome.mean_diff, outcome.max_diff, outcome.mean_eval,
            outcome.overflows);
    fprintf(log, "loss on those positions: float %.6f, integer %.6f\n", outcome.checked_float_loss,
            outcome.checked_integer_loss);
    fprintf(log, "training: %s on %d threads, %.0f samples/s; %s in all\n",
            format_duration(train_seconds).c_str(), threads, outcome.samples_per_second,
            format_duration(outcome.seconds).c_str());
    fflush(log);
    return true;
}

}  // namespace train
