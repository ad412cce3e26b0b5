// Building the mail body index over 100,000 messages of about 2 KB, and two-word content searches on it.
#include "QuorvelCore/Mail/MailIndex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace {

using namespace quorvel;

// Generates one fixed-seed mail corpus and times four kinds of work on it: building the whole
// MailIndex, building the body index alone, splitting bodies into tokens, and content searches.
// Words flow from vocabulary() through ZipfRanks into body(), and from there into corpus(). The
// word list, the corpus and the searched index are function-local statics, made on first call and
// shared after that. Each benchmark therefore touches the data it needs before its loop, which
// keeps generation out of the measured time.
constexpr std::size_t messageCount = 100'000;
constexpr std::size_t bodyBytes = 2'000;
// Ranks drawn by ZipfRanks index straight into vocabulary(), so both must be made with this size.
// The ranks given to BM_MailContentSearch must stay below it too.
constexpr std::size_t vocabularySize = 40'000;

/// Pronounceable words, most frequent first.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        static const char* onsets[] = {"b", "c",  "d",  "f",  "g",  "h",  "j",  "k", "l",
                                       "m", "n",  "p",  "qu", "r",  "s",  "t",  "v", "w",
                                       "z", "br", "st", "tr", "ch", "sh", "pl", "gr"};
        static const char* vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai"};
        // A fixed seed and plain modulo draws give the same words in each run; changing the order
        // of the draws changes the whole list.
        std::mt19937 random(7);
        std::vector<std::string> made;
        made.reserve(vocabularySize);
        while (made.size() < vocabularySize) {
            std::string word;
            const int syllables = 1 + static_cast<int>(random() % 3);
            for (int s = 0; s < syllables; ++s) {
                word += onsets[random() % std::size(onsets)];
                word += vowels[random() % std::size(vowels)];
            }
            if (random() % 3 == 0) {
                word += "n";
            }
            // Repeats are kept. One syllable allows at most 26 * 8 * 2 = 416 spellings, so short
            // words stand at several ranks and occur more often than a single rank suggests.
            made.push_back(word);
        }
        return made;
    }();
    return words;
}

/// Zipf-distributed word ranks.
class ZipfRanks {
public:
    // Stores running sums of 1 / rank^exponent, scaled to end at 1. For n = 3 and exponent 1 the
    // sums 1, 1.5 and 1.833 become 0.545, 0.818 and 1.
    ZipfRanks(std::size_t n, double exponent)
        : cumulative_(n) {
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            sum += 1.0 / std::pow(static_cast<double>(k + 1), exponent);
            cumulative_[k] = sum;
        }
        for (double& c : cumulative_) {
            c /= sum;
        }
    }
    // Finds the first cumulative share not below a uniform draw: with the three shares 0.545,
    // 0.818 and 1, a draw of 0.6 gives rank 1. The last share is sum / sum, exactly 1, so the
    // result stays below n.
    std::size_t operator()(std::mt19937_64& random) const {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        return static_cast<std::size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), u) -
                                        cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

/// Mail-like prose: sentences of Zipf words with capitals, punctuation, numbers and line breaks; one message
/// in twenty also holds non-ASCII text (curly quotes, accented names, an emoji).
std::string body(std::mt19937_64& random, const ZipfRanks& ranks, bool withUnicode) {
    const auto& words = vocabulary();
    std::string text;
    // The loop stops only after passing bodyBytes. The last round adds at most a 13-byte word and
    // the 26-byte non-ASCII phrase, so 64 spare bytes avoid a reallocation.
    text.reserve(bodyBytes + 64);
    bool sentenceStart = true;
    while (text.size() < bodyBytes) {
        std::string word = words[ranks(random)];
        if (sentenceStart) {
            // Works because vocabulary words begin with a lowercase ASCII consonant; "qu" becomes
            // "Qu".
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        text += word;
        // One roll per word picks what follows it. Rolls 15 and 16 give the non-ASCII phrase only
        // when withUnicode is set, and otherwise fall through to a plain space.
        const auto roll = random() % 100;
        if (roll < 8) {
            text += ". ";
            sentenceStart = true;
        } else if (roll < 12) {
            text += ", ";
            sentenceStart = false;
        } else if (roll < 13) {
            text += ".\n\n";
            sentenceStart = true;
        } else if (roll < 15) {
            text.push_back(' ');
            text += std::to_string(random() % 3000);
            text.push_back(' ');
            sentenceStart = false;
        } else if (withUnicode && roll < 17) {
            text += " \u201Cna\u00EFve\u201D Ren\u00E9e \U0001F44D ";
            sentenceStart = false;
        } else {
            text += ' ';
            sentenceStart = false;
        }
    }
    return text;
}

const std::vector<MailIndexEntry>& corpus() {
    static const std::vector<MailIndexEntry> entries = [] {
        std::mt19937_64 random(42);
        const ZipfRanks ranks(vocabularySize, 1.0);
        std::vector<MailIndexEntry> made;
        made.reserve(messageCount);
        const Instant base = utcInstant(2026, 1, 1);
        for (std::size_t n = 0; n < messageCount; ++n) {
            std::string id = std::to_string(n);
            id.insert(id.begin(), '<');
            id += ".synthetic@mail.example.org>";
            // The values are positional and must follow the field order of MailHeader. For 100,000
            // messages n * 37 ends at 3,699,963, below the modulus, so dates rise by 37 seconds
            // per message and stop about 43 days after the base, before the instant the indexes
            // are built with.
            MailHeader header{std::move(id),
                              n % 3 == 0 ? std::optional<std::string>() : std::optional<std::string>("Work"),
                              n % 5 == 0 ? "Archive" : "INBOX",
                              "Sender " + std::to_string(n % 977),
                              "Subject " + std::to_string(n),
                              base + std::chrono::seconds(static_cast<long>(n * 37 % 9'000'000)),
                              n % 2 == 0};
            made.push_back(MailIndexEntry{std::move(header), body(random, ranks, n % 20 == 0)});
        }
        return made;
    }();
    return entries;
}

std::int64_t corpusBytes() {
    // Only body bytes count, so the throughput figures leave out ids, senders and subjects.
    std::int64_t bytes = 0;
    for (const MailIndexEntry& entry : corpus()) {
        bytes += static_cast<std::int64_t>(entry.body.size());
    }
    return bytes;
}

void BM_MailIndexBuild(benchmark::State& state) {
    const std::int64_t bytes = corpusBytes();
    for (auto _ : state) {
        // The index takes its entries by move, so each round needs a fresh copy. The copy is made
        // before the clock starts, and the index is destroyed after the time is recorded.
        std::vector<MailIndexEntry> entries = corpus();
        const auto begin = std::chrono::steady_clock::now();
        MailIndex index(std::move(entries), utcInstant(2026, 3, 14));
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(index.indexedMessages());
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["messages"] = static_cast<double>(messageCount);
    state.counters["bodyMB"] = static_cast<double>(bytes) / 1e6;
}
// UseManualTime makes the library report the time set in the loop; without it the copying and
// destruction would count as building.
BENCHMARK(BM_MailIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

/// The inverted index alone, over views of the bodies.
void BM_MailBodyIndexBuild(benchmark::State& state) {
    const std::int64_t bytes = corpusBytes();
    // The documents refer to bodies inside the static corpus, which outlives them. They are built
    // once, before the loop, and reused by each round; the destruction of each index falls inside
    // the measured time here.
    std::vector<MailBodyIndex::Document> documents;
    for (const MailIndexEntry& entry : corpus()) {
        documents.push_back({entry.header.id, entry.body});
    }
    for (auto _ : state) {
        MailBodyIndex index(documents);
        benchmark::DoNotOptimize(index.tokenCount());
    }
    state.SetBytesProcessed(bytes * state.iterations());
}
BENCHMARK(BM_MailBodyIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MailTokenize(benchmark::State& state) {
    const std::int64_t bytes = corpusBytes();
    for (auto _ : state) {
        std::size_t tokens = 0;
        for (const MailIndexEntry& entry : corpus()) {
            // The callback only counts, so the time is close to that of the splitting alone.
            MailBodyIndex::forEachToken(entry.body, [&](std::string_view) { ++tokens; });
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(bytes * state.iterations());
}
BENCHMARK(BM_MailTokenize)->Unit(benchmark::kMillisecond)->Iterations(3);

const MailIndex& builtIndex() {
    // Shared by all the rank pairs below, so the index is built once however many searches are
    // run.
    static const MailIndex index(corpus(), utcInstant(2026, 3, 14));
    return index;
}

/// Content search for two words of the given frequency ranks, 25 hits with snippets; per-search percentiles.
void BM_MailContentSearch(benchmark::State& state) {
    const MailIndex& index = builtIndex();
    const std::string query = vocabulary()[static_cast<std::size_t>(state.range(0))] + " " +
                              vocabulary()[static_cast<std::size_t>(state.range(1))];
    std::vector<double> micros;
    std::int64_t matches = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        MailSearchOutcome outcome = index.contentSearch(query, std::nullopt, 25);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(outcome.hits.data());
        matches = outcome.totalMatches;
        // The clock was read before this bookkeeping, so the percentiles cover the search call
        // alone, while the library's own mean also includes storing the sample and freeing the
        // outcome.
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    // Sorting turns percentiles into positions: with 200 searches p50 is element 100 and p99
    // element 198. With a single search both are element 0.
    std::sort(micros.begin(), micros.end());
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_MailContentSearch)
    ->ArgNames({"rankA", "rankB"})
    ->Args({3, 12})     // two of the most common words
    ->Args({60, 250})   // common words
    ->Args({900, 4000}) // uncommon words
    ->Args({2, 30000})  // a very common and a rare word
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
