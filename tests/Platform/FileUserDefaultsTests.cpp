/*
 * Tests a key-value store kept in one JSON file that a person, an editor or another process may
 * rewrite meanwhile. The fixture points the environment at a scratch folder and hands the store
 * its clocks and its wait function, so tests decide when time passes and can hold a save at a
 * gate. Changes land in memory first; a saver thread writes them under a folder lock, and `flush`
 * or the destructor waits for it. Text that does not parse is left in place: it is judged after
 * `retryPause`, and changes still pending at a flush go to a `.unsaved` file.
 */
#include "Platform/UserDefaults/FileUserDefaults.h"

#include "Platform/System/FolderLock.h"

#include "FileModes.h"
#include "QuorvelCore/Sessions/LogCapture.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/Eventually.h"
#include "Support/SpecialFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using quorvel::testing::LogCapture;
using quorvel::testing::modeOf;
using quorvel::testing::ScratchFolder;

/// The test's clock, which moves only when the test or a wait says; read on the saver's thread too.
class TestClock {
public:
    // The atomic holds bare ticks and the time point is rebuilt here, which lets `advance` add in
    // a single atomic step. Time starts at the clock's epoch, so `elapsed` is the sum of the
    // advances so far.
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks_.load()));
    }
    std::chrono::steady_clock::duration elapsed() const { return now().time_since_epoch(); }
    // The saver's wait and the test may both move the clock; the atomic addition keeps either step
    // from being lost.
    void advance(std::chrono::steady_clock::duration by) { ticks_ += by.count(); }

private:
    std::atomic<std::chrono::steady_clock::duration::rep> ticks_{0};
};

/// Holds the waits of other threads while it is closed, and tells when one arrived.
class Gate {
public:
    /// Opens the gate when it ends, so that a test that stops early releases the waits it held.
    class Closed {
    public:
        // Runs inside `close` while the gate's mutex is held, so it may store the reference but
        // must not lock.
        explicit Closed(Gate& gate)
            : gate_(gate) {}
        Closed(const Closed&) = delete;
        Closed& operator=(const Closed&) = delete;
        // A test that already opened the gate by hand loses nothing here: `open` sets a flag that
        // is already set. The gate must outlive this object, which holds as long as it stays a
        // local of a test, since the gate belongs to the fixture.
        ~Closed() { gate_.open(); }

    private:
        Gate& gate_;
    };

    /// Closes the gate and forgets the waits that arrived before.
    [[nodiscard]] std::unique_ptr<Closed> close() {
        std::lock_guard guard(lock_);
        open_ = false;
        // Resetting the count makes `waitForArrival` answer for waits that come after this
        // closing. `names_` is kept, so `names` covers the whole test, over several closings.
        arrived_ = 0;
        return std::make_unique<Closed>(*this);
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        // Both kinds of waiter share one condition variable, those held in `pass` and a test in
        // `waitForArrival`, so a single notification could wake the wrong one.
        changed_.notify_all();
    }
    /// Blocks while the gate is closed.
    void pass(const std::string& threadName) {
        std::unique_lock guard(lock_);
        // The arrival is recorded and announced before the thread blocks; the other way round a
        // test would wait for a thread that cannot report itself until the gate opens. A wait that
        // finds the gate open is recorded too.
        ++arrived_;
        names_.insert(threadName);
        changed_.notify_all();
        changed_.wait(guard, [this] { return open_; });
    }
    /// Whether a wait arrived within 20 s.
    bool waitForArrival() {
        std::unique_lock guard(lock_);
        // This limit runs on real time, not on the test's clock, which stands still while the
        // waiting thread is held. The predicate also covers an arrival that came before this call.
        return changed_.wait_for(guard, std::chrono::seconds(20), [this] { return arrived_ > 0; });
    }
    /// The names of the threads that waited here.
    std::set<std::string> names() const {
        std::lock_guard guard(lock_);
        return names_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    int arrived_ = 0;
    std::set<std::string> names_;
};

std::string currentThreadName() {
    // Linux limits a thread's name to 15 characters and the ending null, so 32 bytes hold it. The
    // buffer starts zeroed, so a call that fails yields an empty name instead of stray bytes.
    std::array<char, 32> name{};
    ::pthread_getname_np(::pthread_self(), name.data(), name.size());
    return name.data();
}

/// Points HOME and the XDG folders at private folders for the test, and restores them afterwards.
class FileUserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept apart from an empty one, because `TearDown` must unset the
            // first and set the second.
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        // Comes after the variables are set: `standardFile` reads them at the call, and an earlier
        // call would point the tests at the real settings. Neither the file nor its folder exists
        // yet, so a test that writes the file itself creates the folder first.
        file = FileUserDefaults::standardFile();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    /// Defaults on the test's clock, which moves only when `letTimePass` says or a save waits; a save's wait
    /// passes the gate and then lets `whileWaiting` write on. A wait on the test's own thread is counted in
    /// `waitsOnTestThread` and never held. The wall clock stands at `wallTime`, before any file was written
    /// unless a test says otherwise: no version is judged by its age.
    FileUserDefaults make() const { return make(log); }
    FileUserDefaults make(const LogCapture& capture) const {
        return FileUserDefaults(file, capture.logger(), clock(), waiting(), wallClock());
    }
    // For tests that end a run in the middle: resetting the pointer runs the destructor, which
    // stands for quitting, and a second call stands for the next start on the same file.
    std::unique_ptr<FileUserDefaults> makeOwned(const LogCapture& capture) const {
        return std::make_unique<FileUserDefaults>(file, capture.logger(), clock(), waiting(), wallClock());
    }
    FileUserDefaults::Clock clock() const {
        return [this] { return time.now(); };
    }
    FileUserDefaults::WallClock wallClock() const {
        return [this] { return wallTime.load(); };
    }
    FileUserDefaults::Wait waiting() const {
        return [this](std::chrono::milliseconds pause) {
            // The thread is told apart because holding the test's own thread at the gate would
            // deadlock: nobody would be left to open it. The count lets tests prove that a read or
            // a change did not wait on its caller's thread.
            if (std::this_thread::get_id() == testThread) {
                ++waitsOnTestThread;
            } else {
                gate.pass(currentThreadName());
            }
            // The clock moves before `whileWaiting` runs, so an editor that writes by the clock
            // sees the pause as already passed and can write the pieces now due.
            time.advance(pause);
            if (whileWaiting) {
                whileWaiting();
            }
        };
    }
    /// Moves the clock on by the time a version that does not parse stays unjudged.
    void letTimePass() const { time.advance(FileUserDefaults::retryPause); }
    nlohmann::json fileJson() const { return nlohmann::json::parse(ScratchFolder::read(file)); }

    /// Writes `text` over the file in place, as `echo ... > file` does: the same inode, truncated first.
    void writeInPlace(std::string_view text) const {
        // Creates the folder as well, since tests remove it between cases. The stream closes at
        // the end of the function, so the text is in the file when the next line of the test reads
        // it.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream << text;
    }

    /// The names in the file's folder besides the file's own.
    std::set<std::string> besideTheFile() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            if (entry.path().filename() != file.filename()) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }
    /// The changes kept beside the file; nothing when none were.
    std::optional<nlohmann::json> unsaved() const {
        const std::filesystem::path path = file.string() + ".unsaved";
        // A missing file and an empty object are different answers: the first says that no changes
        // were put aside.
        if (!std::filesystem::exists(path)) {
            return std::nullopt;
        }
        return nlohmann::json::parse(ScratchFolder::read(path));
    }

    ScratchFolder home;
    LogCapture log;
    std::filesystem::path file;
    std::map<std::string, std::optional<std::string>> saved;
    mutable TestClock time;
    mutable std::atomic<std::chrono::system_clock::time_point> wallTime{};
    // Taken when the fixture is built, on the thread that then runs the test body, so waits made
    // by a call from the test can be told from the saver's.
    const std::thread::id testThread = std::this_thread::get_id();
    mutable std::atomic<int> waitsOnTestThread = 0;
    // Mutable like the clock and the counter, because the const `waiting` hands out a function
    // that changes them.
    mutable Gate gate;
    /// What happens while a save or a start waits; set before the change that waits.
    std::function<void()> whileWaiting;
};

/// A person rewriting the file in place in pieces, as a slow editor or `cat >` does: the file is truncated
/// first, then each piece is written and flushed when its time on the test's clock has come.
class PiecewiseEditor {
public:
    // Opening truncates the file at once, so it is empty until the first gap has passed. The start
    // is taken from the test's clock, so the pace of the edit depends on `advance` alone and not
    // on the speed of the machine.
    PiecewiseEditor(const std::filesystem::path& file, const TestClock& clock, std::string text,
                    std::size_t pieces, std::chrono::milliseconds gap)
        : stream_(file, std::ios::binary | std::ios::trunc)
        , clock_(clock)
        , start_(clock.now())
        , text_(std::move(text))
        , pieces_(pieces)
        , gap_(gap) {
        stream_ << std::flush;
    }

    /// Writes the pieces whose time has come; whether the whole text is written.
    bool catchUp() {
        // The piece with index n is due n + 1 gaps after the start, so with a gap of 800 ms the
        // first comes at 800 ms and the tenth at 8 s. The loop writes several pieces when one step
        // of the clock covered more than one gap.
        while (written_ < pieces_ && clock_.now() - start_ >= gap_ * static_cast<int>(written_ + 1)) {
            // Both ends come from the same formula, so pieces meet without a hole or an overlap
            // even when the size does not divide evenly: 29 bytes in 4 pieces are cut at 7, 14, 21
            // and 29. The flush makes a piece visible to readers at once.
            const std::size_t from = text_.size() * written_ / pieces_;
            const std::size_t to = text_.size() * (written_ + 1) / pieces_;
            stream_ << text_.substr(from, to - from) << std::flush;
            ++written_;
        }
        return done();
    }
    bool done() const { return written_ == pieces_; }

private:
    std::ofstream stream_;
    const TestClock& clock_;
    std::chrono::steady_clock::time_point start_;
    std::string text_;
    std::size_t pieces_;
    std::chrono::milliseconds gap_;
    std::size_t written_ = 0;
};

/// Whether a thread of this process waits for a flock on `folder` (the kernel lists waiters with "->").
bool waitingForFolderLock(const std::filesystem::path& folder) {
    // The inode number is what the kernel's list gives for the locked object, so the folder is
    // looked up first; a folder that does not exist has no waiter.
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, type, mode, access, pid, device;
        fields >> number >> arrow >> type >> mode >> access >> pid >> device;
        // In a line for a held lock the second field is the lock's type, so the arrow test drops
        // it. The device field reads major:minor:inode, and the colon in front of the number keeps
        // inode 23 from matching one that ends in 123.
        if (arrow == "->" && type == "FLOCK" && pid == std::to_string(::getpid()) &&
            device.ends_with(":" + std::to_string(info.st_ino))) {
            return true;
        }
    }
    return false;
}

// The folder from XDG_CONFIG_HOME counts when it is an absolute path. Unset, empty and relative
// values fall back to `.config` under the home folder, so the place of the settings cannot depend
// on the working directory.
TEST(FileUserDefaultsLocation, ConfigurationFolderRules) {
    struct Case {
        std::optional<std::string_view> xdg;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/x/cfg", "/x/cfg/com.orvantide.quorvel/defaults.json"},
        {std::nullopt, "/home/u/.config/com.orvantide.quorvel/defaults.json"},
        {"", "/home/u/.config/com.orvantide.quorvel/defaults.json"},
        {"relative/cfg", "/home/u/.config/com.orvantide.quorvel/defaults.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUserDefaults::standardFile(c.xdg, "/home/u").string(), c.expected);
    }
}

TEST_F(FileUserDefaultsTest, StandardFileFollowsTheEnvironment) {
    EXPECT_EQ(file, home.path() / "config" / "com.orvantide.quorvel" / "defaults.json");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FileUserDefaults::standardFile(),
              home.path() / ".config" / "com.orvantide.quorvel" / "defaults.json");
}

// Ending the writer's scope is what saves here: no flush is called, so the destructor has to write
// the pending changes before the reader starts.
TEST_F(FileUserDefaultsTest, ValuesPersistAcrossInstancesInAReadableJsonObject) {
    {
        FileUserDefaults writer = make();
        writer.setBool("grant.calendar", true);
        writer.setInteger("value.answered", 3);
        writer.setString("connections.auth", "token");
        writer.setData("messages.databaseBookmark", {0x00, 0x01, 0xFF});
        writer.setStringList("telemetry.sent", {"activation", "install"});
    }
    // Bytes are wrapped in an object with the key "data" so they cannot be mistaken for text. 00
    // 01 FF splits into the six-bit groups 0, 0, 7 and 63, which base64 writes as "AAH/". The
    // comparison is on parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"connections.auth": "token", "grant.calendar": true,
        "messages.databaseBookmark": {"data": "AAH/"}, "telemetry.sent": ["activation", "install"],
        "value.answered": 3})"));

    FileUserDefaults reader = make();
    EXPECT_TRUE(reader.boolForKey("grant.calendar"));
    EXPECT_EQ(reader.integerForKey("value.answered"), 3);
    EXPECT_EQ(reader.stringForKey("connections.auth"), "token");
    EXPECT_EQ(reader.dataForKey("messages.databaseBookmark"), (UserDefaults::Bytes{0x00, 0x01, 0xFF}));
    EXPECT_EQ(reader.stringListForKey("telemetry.sent"), (UserDefaults::StringList{"activation", "install"}));
    EXPECT_EQ(log.text(), "");
}

// A list with a single foreign element is absent as a whole, not shortened to the texts it holds.
// An empty array is a list that is present, which callers can tell from a missing key.
TEST_F(FileUserDefaultsTest, OnlyArraysOfTextsReadAsStringLists) {
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream(file) << R"({"texts": ["a", "b"], "empty": [], "mixed": ["a", 1], "numbers": [1, 2],
            "nested": [["a"]], "nulls": [null], "object": {"a": "b"}, "text": "a", "flag": true})";
    }
    FileUserDefaults defaults = make();
    using List = UserDefaults::StringList;
    EXPECT_EQ(defaults.stringListForKey("texts"), (List{"a", "b"}));
    EXPECT_EQ(defaults.stringListForKey("empty"), List{});
    for (const char* key : {"mixed", "numbers", "nested", "nulls", "object", "text", "flag"}) {
        EXPECT_EQ(defaults.stringListForKey(key), std::nullopt) << key;
    }
    // Text and the flag are left out of this loop because they are kinds the store does hold: they
    // are no list, yet `objectForKey` finds them.
    for (const char* key : {"mixed", "numbers", "nested", "nulls", "object"}) {
        EXPECT_EQ(defaults.objectForKey(key), std::nullopt) << key;
    }
}

TEST_F(FileUserDefaultsTest, BytesAreReadFromPaddedBase64EvenWithUnusedBitsSet) {
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream(file)
            << R"({"plain": {"data": "AAH/"}, "empty": {"data": ""}, "loose": {"data": "Zh=="},
            "unpadded": {"data": "Zg"}, "url": {"data": "AAH_"}, "spaced": {"data": "AA H/"},
            "extra": {"data": "AAH/", "more": 1}, "number": {"data": 1}})";
    }
    FileUserDefaults defaults = make();
    using Bytes = UserDefaults::Bytes;
    EXPECT_EQ(defaults.dataForKey("plain"), (Bytes{0x00, 0x01, 0xFF}));
    EXPECT_EQ(defaults.dataForKey("empty"), Bytes{});
    // "Zh==" carries 25 and 33, in bits 011001 and 100001. The first eight bits are 0x66, the
    // letter f, and the four left over are 0001 where a strict encoder writes zeros. Those spare
    // bits are ignored, so the value reads like "Zg==".
    EXPECT_EQ(defaults.dataForKey("loose"), Bytes{'f'});
    // Missing padding, the URL alphabet, a space, a second member beside "data" and a number in
    // its place each make the whole value absent; nothing is decoded in part.
    for (const char* key : {"unpadded", "url", "spaced", "extra", "number"}) {
        EXPECT_EQ(defaults.objectForKey(key), std::nullopt) << key;
    }
}

TEST_F(FileUserDefaultsTest, FolderIsPrivateFileIsPrivateAndNothingIsLeftAside) {
    ::umask(0);
    // With the mask at 0 the modes checked below must come from the store itself, since the
    // process takes no bits away. The temporary ends with this statement and saves in its
    // destructor, so the file is written before the mask goes to 022.
    make().setBool("grant.maps", true);
    ::umask(022);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u) << "a configuration folder it had to create";
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
}

// Folder and file start wider, at 0755 and 0644, and must be narrowed by the save to 0700 and
// 0600. The number 1.5 and the list of numbers read as absent but must survive the rewrite, so a
// save has to carry over values it cannot return.
TEST_F(FileUserDefaultsTest, AnExistingFolderIsMadePrivateAndAnExistingFileKeepsItsValues) {
    std::filesystem::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0755);
    { std::ofstream(file) << R"({"kept": "yes", "ratio": 1.5, "list": [1, 2]})"; }
    ::chmod(file.c_str(), 0644);
    FileUserDefaults defaults = make();
    EXPECT_EQ(defaults.stringForKey("kept"), "yes");
    EXPECT_EQ(defaults.objectForKey("ratio"), std::nullopt) << "a kind it does not hold reads as absent";
    defaults.setBool("grant.maps", true);
    defaults.flush();
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"kept": "yes", "ratio": 1.5, "list": [1, 2],
        "grant.maps": true})"))
        << "values of other kinds stay in the file";
}

// Both instances hold values in memory, so each step shows that a read looks at the file again
// instead of trusting what it read last. The flushes make the order certain: without them the
// other instance could read before the saver has written.
TEST_F(FileUserDefaultsTest, AChangeMadeByAnotherWriterIsSeenAtTheNextRead) {
    FileUserDefaults first = make();
    FileUserDefaults second = make();
    first.setBool("grant.mail", true);
    first.flush();
    EXPECT_TRUE(second.boolForKey("grant.mail"));
    second.setBool("grant.mail", false);
    second.setInteger("value.answered", 7);
    second.flush();
    EXPECT_FALSE(first.boolForKey("grant.mail"));
    EXPECT_EQ(first.integerForKey("value.answered"), 7);
    second.removeObjectForKey("value.answered");
    second.flush();
    EXPECT_EQ(first.objectForKey("value.answered"), std::nullopt);

    // A writer that knows an older version keeps the other's values.
    first.setBool("grant.notes", true);
    first.flush();
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.mail": false, "grant.notes": true})"));

    std::filesystem::remove(file);
    EXPECT_EQ(first.objectForKey("grant.mail"), std::nullopt) << "a removed file holds nothing";
}

TEST_F(FileUserDefaultsTest, AnUnreadableFileIsLeftAsItIsAndTheChangesLandOnceItParses) {
    for (const std::string contents : {"{\"grant.maps\": tru", "[1, 2]", ""}) {
        SCOPED_TRACE(contents);
        std::filesystem::remove_all(file.parent_path());
        writeInPlace(contents);
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        // Reading twice at the same instant shows that the number of reads does not decide; the
        // time since the text was first seen does. The fixture's wall clock stands before the
        // file's date, so the text does not count as old either.
        for (int read = 0; read < 2; ++read) {
            EXPECT_EQ(defaults.objectForKey("grant.maps"), std::nullopt);
            EXPECT_EQ(caseLog.count("unreadable"), 0u)
                << "not judged before the pause: it may be half written";
        }
        letTimePass();
        EXPECT_EQ(defaults.objectForKey("grant.maps"), std::nullopt);
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable path=" + file.string()), 1u)
            << caseLog.text();

        // From here the change lives in two places: reads are answered from memory, and the flush
        // puts it in the file beside, because writing it into the broken text would destroy what
        // the person typed.
        defaults.setBool("grant.weather", true);
        defaults.flush();
        EXPECT_TRUE(defaults.boolForKey("grant.weather")) << "in memory meanwhile";
        EXPECT_EQ(ScratchFolder::read(file), contents) << "left exactly as it is";
        EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"grant.weather": true})")) << "kept beside it";
        EXPECT_EQ(
            caseLog.count("error: user defaults changes kept beside the file, which does not parse path=" +
                          file.string() + " unsaved=" + file.string() + ".unsaved keys=grant.weather"),
            1u)
            << caseLog.text();

        writeInPlace(R"({"grant.maps": true})");
        EXPECT_TRUE(defaults.boolForKey("grant.maps")) << "read once it parses";
        // The change is still pending after the flush that put it aside, so the next flush,
        // finding text that parses, merges it in. The key from the new text and the waiting one
        // both end up in the file.
        defaults.flush();
        EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.maps": true, "grant.weather": true})"));
        EXPECT_EQ(caseLog.count("unreadable"), 1u) << caseLog.text();
    }
}

/// `text` followed by spaces up to `size` bytes.
std::string paddedTo(std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
}

/// An object holding arrays nested `levels` deep under "deep".
std::string nestedObject(std::size_t levels) {
    return R"({"grant.maps": true, "deep": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST_F(FileUserDefaultsTest, AFileOverTheLimitsIsUnreadableWithoutBeingReadWholeAndTheValuesStay) {
    struct Case {
        const char* name;
        /// The text written over the file; nothing: the file is made sparse at 64 MiB instead.
        std::optional<std::string> contents;
        /// What the log says is wrong; nothing: the file is read.
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"exactly the size limit", paddedTo(R"({"grant.maps": true})", FileUserDefaults::sizeLimit),
         std::nullopt},
        {"one byte over the size limit", paddedTo(R"({"grant.maps": true})", FileUserDefaults::sizeLimit + 1),
         "larger than the 4 MiB limit"},
        {"64 MiB", std::nullopt, "larger than the 4 MiB limit"},
        {"as deep as allowed", nestedObject(127), std::nullopt},
        {"nested too deeply", nestedObject(128), "arrays and objects nested deeper than 128 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        // A good version is read first, so each refused text has earlier values that must stay in
        // force.
        writeInPlace(R"({"grant.weather": true})");
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        ASSERT_EQ(defaults.boolForKey("grant.weather"), true);
        if (c.contents) {
            writeInPlace(*c.contents);
        } else {
            // Growing the file this way writes no data, so the case is cheap to set up although
            // the file reports 64 MiB, sixteen times the limit.
            std::filesystem::resize_file(file, std::uintmax_t{64} << 20);
        }
        const auto size = std::filesystem::file_size(file);
        if (!c.problem) {
            EXPECT_EQ(defaults.boolForKey("grant.maps"), true);
            EXPECT_EQ(caseLog.count("unreadable"), 0u) << caseLog.text();
            continue;
        }
        // This read meets the oversized text for the first time and the one after `letTimePass`
        // judges it, so the values must hold on both sides of that decision.
        EXPECT_EQ(defaults.boolForKey("grant.weather"), true) << "the last good values, at once";
        letTimePass();
        EXPECT_EQ(defaults.boolForKey("grant.weather"), true) << "judged, the last good values stay";
        EXPECT_EQ(defaults.objectForKey("grant.maps"), std::nullopt);
        defaults.setBool("grant.notes", true);
        defaults.flush();
        EXPECT_EQ(std::filesystem::file_size(file), size) << "left in place";
        EXPECT_EQ(besideTheFile(), std::set<std::string>{"defaults.json.unsaved"});
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable path=" + file.string() + " error=\"" +
                                *c.problem + "\""),
                  1u)
            << caseLog.text();
    }
}

TEST_F(FileUserDefaultsTest, AFileEditedInPlaceStaysWhereItIsAndTheValuesStay) {
    // An editor truncates the file, then writes it: reads fall between its writes, at once or later.
    struct Case {
        const char* name;
        std::vector<std::string> between;
    };
    const std::string before = R"({"grant.maps": true, "connections.auth": "open"})";
    const std::string after = R"({"grant.maps": true, "connections.auth": "token"})";
    const std::vector<Case> cases = {
        {"truncated", {""}},
        {"half written", {R"({"grant.maps": true, "conn)"}},
        {"written in three steps", {"", R"({"grant.maps": true, )"}},
        {"not yet an object", {"[", R"({"grant.maps": true, "connections.auth": "tok)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        writeInPlace(before);
        FileUserDefaults defaults = make();
        ASSERT_EQ(defaults.stringForKey("connections.auth"), "open");

        // Each state is read, then time passes, then the text is replaced before another read. No
        // version is seen on both sides of a pause, so none may be judged or logged, however long
        // the whole edit takes.
        for (const std::string& state : c.between) {
            writeInPlace(state);
            EXPECT_EQ(defaults.stringForKey("connections.auth"), "open") << "answered at once, as before";
            EXPECT_TRUE(defaults.boolForKey("grant.maps"));
            letTimePass();
        }
        writeInPlace(after);
        EXPECT_EQ(defaults.stringForKey("connections.auth"), "token");
        EXPECT_EQ(ScratchFolder::read(file), after) << "the file stays in place";
        EXPECT_TRUE(besideTheFile().empty());
        EXPECT_EQ(log.count("unreadable"), 0u) << log.text();
    }
}

TEST_F(FileUserDefaultsTest, AFileThatKeepsChangingLeavesTheLastGoodValuesInForce) {
    writeInPlace(R"({"grant.maps": true})");
    FileUserDefaults defaults = make();
    ASSERT_TRUE(defaults.boolForKey("grant.maps"));

    for (std::size_t written = 0; written < 5; ++written) {
        // The text grows by a space at each step, from 1 byte to 5, so each read meets another
        // version and the pause begins anew. Judging by the time since the last good read would
        // fail here.
        writeInPlace("{" + std::string(written, ' '));
        EXPECT_TRUE(defaults.boolForKey("grant.maps")) << "the values read before stay";
        letTimePass();
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(besideTheFile().empty());

    writeInPlace(R"({"grant.maps": false})");
    EXPECT_FALSE(defaults.boolForKey("grant.maps")) << "a file that settled is read";
}

TEST_F(FileUserDefaultsTest, EachUnreadableVersionIsLoggedWithWhatIsWrongAndNoneIsReplaced) {
    writeInPlace(R"({"grant.maps": true})");
    FileUserDefaults defaults = make();
    ASSERT_TRUE(defaults.boolForKey("grant.maps"));

    const std::vector<std::string> unreadable = {"not json", "{\"grant.maps\": tr", "[]"};
    for (std::size_t index = 0; index < unreadable.size(); ++index) {
        writeInPlace(unreadable[index]);
        EXPECT_TRUE(defaults.boolForKey("grant.maps")) << "the values read before stay in use";
        letTimePass();
        EXPECT_TRUE(defaults.boolForKey("grant.maps"));
        // Every round overwrites the same key with 1, 2 and 3 and flushes, so the file beside must
        // end with the newest value instead of the first one put aside.
        defaults.setInteger("value.answered", static_cast<std::int64_t>(index) + 1);
        defaults.flush();
        EXPECT_EQ(ScratchFolder::read(file), unreadable[index]);
        EXPECT_EQ(log.count("error: user defaults file unreadable"), index + 1) << log.text();
    }
    // Each problem in the line that judges the file and in the one that keeps the changes beside it.
    EXPECT_EQ(log.count("line 1, column"), 4u)
        << "the parser's position, without its internal tag: " << log.text();
    EXPECT_EQ(log.count("json.exception"), 0u) << log.text();
    EXPECT_EQ(log.count("error=\"not a JSON object but array\""), 2u) << log.text();
    EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"value.answered": 3})")) << "the last quit's value";

    writeInPlace(R"({"grant.maps": false})");
    EXPECT_FALSE(defaults.boolForKey("grant.maps"));
    defaults.flush();
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.maps": false, "value.answered": 3})"));
}

TEST_F(FileUserDefaultsTest, AWriterSlowerThanThePauseKeepsItsFileAndItsFinishedTextIsRead) {
    // An editor, or `cat >` typed by hand, still at the file when a read judges it. The run goes on, or quits
    // first; either way the person's text is never replaced, and what the run changed is not lost.
    for (const bool quitFirst : {false, true}) {
        SCOPED_TRACE(quitFirst ? "quit first" : "in the same run");
        std::filesystem::remove_all(file.parent_path());
        writeInPlace(R"({"connections.auth": "open"})");
        LogCapture caseLog;
        auto defaults = makeOwned(caseLog);
        ASSERT_EQ(defaults->stringForKey("connections.auth"), "open");
        // The stream stays open over the whole case, so text written later continues the same
        // file, as a slow editor does. Opening it truncates the file before the first piece
        // arrives.
        std::ofstream editor(file, std::ios::binary | std::ios::trunc);
        editor << R"({"connections.auth": )" << std::flush;
        EXPECT_EQ(defaults->stringForKey("connections.auth"), "open");
        letTimePass();
        EXPECT_EQ(defaults->stringForKey("connections.auth"), "open") << "the values read before stay";
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable"), 1u) << caseLog.text();
        defaults->setInteger("value.answered", 9);
        if (quitFirst) {
            // The destructor flushes, so this is the quit: the change goes beside the file and the
            // half-written text is not touched.
            defaults.reset();
            EXPECT_EQ(ScratchFolder::read(file), R"({"connections.auth": )") << "the quit leaves it";
            EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"value.answered": 9})"));
        }
        editor << R"("token"})" << std::flush;
        if (quitFirst) {
            defaults = makeOwned(caseLog);
            EXPECT_EQ(defaults->stringForKey("connections.auth"), "token");
            // The next run reads the finished text and leaves it exactly as typed: the number put
            // aside by the earlier run is not merged into it at this point.
            EXPECT_EQ(ScratchFolder::read(file), R"({"connections.auth": "token"})");
            continue;
        }
        // Read once it is finished (a read that finds the saver at the file answers from what it read last).
        EXPECT_TRUE(testing::eventually([&] {
            return defaults->stringForKey("connections.auth") == "token";
        })) << defaults->stringForKey("connections.auth").value_or("(none)");
        defaults->flush();
        EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"connections.auth": "token", "value.answered": 9})"));
        EXPECT_TRUE(besideTheFile().empty());
    }
}

// A missing file means that nothing is set. Bringing values back from a neighbouring file would
// undo a reset and could turn "token" into "open" again, so both neighbours must be ignored, and
// must also stay as they are.
TEST_F(FileUserDefaultsTest, ARemovedFileStaysRemovedWhateverLiesBesideIt) {
    // Beside a file in token mode, a copy that parses (an older version's, or the person's) and the changes
    // an earlier quit kept. The person stops Quorvel and removes the file to reset the settings, or removes
    // it while Quorvel runs.
    const std::map<std::string, std::string> beside = {
        {"defaults.json.corrupt-20261201T100000Z",
         R"({"connections.localAddress": true, "connections.auth": "open"})"},
        {"defaults.json.unsaved", R"({"connections.auth": "open"})"},
    };
    for (const bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "removed while running" : "removed while stopped");
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        for (const auto& [name, text] : beside) {
            // `write` takes a path within the scratch folder, hence the conversion from the
            // absolute one.
            home.write(std::filesystem::relative(file.parent_path() / name, home.path()).string(), text);
        }
        writeInPlace(R"({"connections.localAddress": true, "connections.auth": "token"})");
        LogCapture caseLog;
        std::unique_ptr<FileUserDefaults> defaults;
        if (whileRunning) {
            defaults = makeOwned(caseLog);
            ASSERT_EQ(defaults->stringForKey("connections.auth"), "token");
        }
        std::filesystem::remove(file);
        if (!defaults) {
            defaults = makeOwned(caseLog);
        }
        // The second read comes a pause later, so the neighbours are not taken up late either,
        // once a broken file would have been judged.
        for (int read = 0; read < 2; ++read) {
            EXPECT_EQ(defaults->objectForKey("connections.auth"), std::nullopt);
            EXPECT_EQ(defaults->objectForKey("connections.localAddress"), std::nullopt);
            letTimePass();
        }
        EXPECT_EQ(defaults->readAtStart(), std::nullopt);
        defaults.reset();
        EXPECT_FALSE(std::filesystem::exists(file)) << "a file the person removed stays removed";
        for (const auto& [name, text] : beside) {
            EXPECT_EQ(ScratchFolder::read(file.parent_path() / name), text) << name;
        }
        EXPECT_EQ(besideTheFile().size(), beside.size());
        // Removing the file is a normal act and no fault, so nothing at all is logged.
        EXPECT_EQ(caseLog.text(), "");
    }
}

TEST_F(FileUserDefaultsTest, AnEditSlowerThanAnyWaitKeepsItsTextAndTheChangesLandOnIt) {
    // An assistant's answers are counted every 20 ms while the person rewrites the file in place in ten
    // pieces over eight seconds, pausing longer than any wait between them.
    writeInPlace(R"({"connections.auth": "open", "grant.maps": true, "value.answered": 3})");
    LogCapture caseLog;
    FileUserDefaults defaults = make(caseLog);
    ASSERT_EQ(defaults.stringForKey("connections.auth"), "open");
    const std::string edited = R"({"connections.auth": "token", "grant.maps": true, "grant.mail": true, )"
                               R"("user.note": "written by hand", "value.answered": 3})";
    const std::string waiting = "info: user defaults changes wait until the file parses";
    std::int64_t count = 3;
    {
        PiecewiseEditor editor(file, time, edited, 10, std::chrono::milliseconds(800));
        // Ten pieces 800 ms apart take 8 s, or 400 steps of 20 ms. With this loop alone moving the
        // clock, the last step completes the text and leaves before making a change, so 399
        // changes are made and `count` goes from 3 to 402.
        while (true) {
            time.advance(std::chrono::milliseconds(20));
            // Read before `catchUp` adds to the file, so the check at the end of the step judges
            // what stood there while the earlier changes were pending. A save in the middle of the
            // edit would put other text in it and break the prefix.
            const std::string before = ScratchFolder::read(file);
            if (editor.catchUp()) {
                break;
            }
            EXPECT_EQ(defaults.stringForKey("connections.auth"), "open");
            defaults.setInteger("value.answered", ++count);
            EXPECT_EQ(defaults.integerForKey("value.answered"), count);
            if (count == 4) {
                // The saver takes the first change on its own thread, which nothing here waits for: on a fast
                // build the whole edit could be written before it looks. The edit waits for its look (the
                // test's clock stands still meanwhile), so that it finds the text half written.
                ASSERT_TRUE(testing::eventually([&] { return caseLog.count(waiting) > 0; }))
                    << caseLog.text();
            }
            ASSERT_TRUE(edited.starts_with(before)) << "only the person writes the file: " << before;
        }
    }
    EXPECT_GE(time.elapsed(), std::chrono::seconds(8));
    EXPECT_EQ(caseLog.count(waiting), 1u) << "said once, however many changes wait" << caseLog.text();

    EXPECT_EQ(defaults.stringForKey("connections.auth"), "token");
    defaults.flush();
    // The person left 3 in the text, while the count went on in memory. The pending change wins
    // for its own key, and the other keys come from the edited text.
    nlohmann::json expected = nlohmann::json::parse(edited);
    expected["value.answered"] = count;
    EXPECT_EQ(fileJson(), expected) << "the person's values and the count";
    EXPECT_TRUE(besideTheFile().empty()) << "nothing of the edit or the count is left aside";
    EXPECT_EQ(waitsOnTestThread, 0);
}

TEST_F(FileUserDefaultsTest, AQuitWhileTheFileNeverSettlesWaitsAtMostTheLimitAndLeavesIt) {
    writeInPlace(R"({"grant.maps": true})");
    FileUserDefaults defaults = make();
    ASSERT_TRUE(defaults.boolForKey("grant.maps"));
    std::string text = "{";
    writeInPlace(text);
    // Runs on the saver's thread at each wait and makes the text one space longer, so the saver
    // finds a new version after each pause and cannot judge one as settled. The test's thread is
    // blocked in `flush` meanwhile and does not touch `text`.
    whileWaiting = [&] {
        text += " ";
        writeInPlace(text);
    };
    defaults.setBool("grant.mail", true);
    defaults.flush();
    // The lower bound shows that the saver gives an editor the full limit, the upper one that it
    // stops soon after. Two pauses are allowed on top, because the clock moves by whole waits and
    // the last may begin just before the limit.
    EXPECT_GE(time.elapsed(), FileUserDefaults::settleLimit);
    EXPECT_LT(time.elapsed(), FileUserDefaults::settleLimit + FileUserDefaults::retryPause * 2);
    EXPECT_EQ(ScratchFolder::read(file), text) << "the text found last, as it is";
    EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"grant.mail": true})"));
}

// `readAtStart` may wait a little on the calling thread for an editor to finish; after that it
// reports either nothing or what is wrong. A missing file is no problem, a file that cannot be
// used is one.
TEST_F(FileUserDefaultsTest, ReadingAtStartSaysWhatIsWrongWithTheFileAndLeavesIt) {
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        /// The text an editor still writes when the start reads, finished within the start's wait.
        std::optional<std::string> finishing;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::nullopt, std::nullopt},
        {"a readable file", R"({"connections.auth": "token"})", std::nullopt, std::nullopt},
        {"a comma after the last value",
         "{\n \"connections.localAddress\": true,\n \"connections.auth\": \"token\",\n}\n", std::nullopt,
         "line 4, column 1"},
        {"not an object", "[]", std::nullopt, "not a JSON object but array"},
        {"over the size limit", paddedTo("{}", FileUserDefaults::sizeLimit + 1), std::nullopt,
         "larger than the 4 MiB limit"},
        {"nested too deeply", nestedObject(200), std::nullopt,
         "arrays and objects nested deeper than 128 levels"},
        {"being written", std::nullopt, R"({"connections.auth": "token"})", std::nullopt},
        {"a folder", std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        if (c.contents) {
            writeInPlace(*c.contents);
        }
        if (std::string(c.name) == "a folder") {
            std::filesystem::create_directory(file);
        }
        std::optional<PiecewiseEditor> editor;
        if (c.finishing) {
            editor.emplace(file, time, *c.finishing, 4, std::chrono::milliseconds(60));
            // The start's own waits drive the editor: each wait moves the clock and then writes
            // the pieces now due. Four pieces 60 ms apart need 240 ms of waiting on the test's
            // clock.
            whileWaiting = [&] { editor->catchUp(); };
        } else {
            whileWaiting = nullptr;
        }
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        const std::optional<FileUserDefaults::Unreadable> found = defaults.readAtStart();
        // The function refers to this pass's `editor`, so it is cleared before that object ends
        // and cannot be called in a later case.
        whileWaiting = nullptr;
        if (c.finishing) {
            EXPECT_TRUE(editor->done());
        }
        if (!c.problem) {
            // The message dereferences `found`, which works because the streamed part is evaluated
            // when the comparison fails, and then there is a value.
            EXPECT_EQ(found, std::nullopt) << found->problem;
            EXPECT_EQ(caseLog.count("unreadable"), 0u) << caseLog.text();
            if (c.contents || c.finishing) {
                EXPECT_EQ(defaults.stringForKey("connections.auth"), "token");
            }
            continue;
        }
        ASSERT_NE(found, std::nullopt);
        EXPECT_THAT(found->problem, ::testing::HasSubstr(*c.problem));
        EXPECT_THAT(caseLog.text(), ::testing::HasSubstr(*c.problem)) << "the log says what is wrong";
        if (c.contents) {
            EXPECT_EQ(ScratchFolder::read(file), *c.contents) << "left as it is";
        }
        EXPECT_TRUE(besideTheFile().empty());
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable"), 1u) << caseLog.text();
        // The second answer equals the first, and the count above already shows a single line in
        // the log, so asking once more is cheap for callers.
        EXPECT_EQ(defaults.readAtStart(), found) << "asked again, the same answer";
    }
}

// A file that does not parse is told to the person as the line and column where it goes wrong, in words;
// the parser's own message, with its escapes, stays in the log. Other problems are told as they are.
TEST_F(FileUserDefaultsTest, ThePersonsWordsSayTheLineAndColumnAndLeaveTheParsersMessageToTheLog) {
    struct Case {
        const char* name;
        std::string contents;
        std::string inWords;
    };
    const std::vector<Case> cases = {
        {"a value cut short", "{\"grant.calendar\": tr\n",
         "it is not valid JSON, and the first mistake is on line 1, column 22"},
        {"a comma after the last value", "{\n \"connections.localAddress\": true,\n}\n",
         "it is not valid JSON, and the first mistake is on line 3, column 1"},
        {"a letter past the first line", "{\n  \"grant.mail\": true,\n  \"grant.n\u00f6tes\": x\n}",
         "it is not valid JSON, and the first mistake is on line 3, column 18"},
        {"not an object", "[]", "not a JSON object but array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        writeInPlace(c.contents);
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        const std::optional<FileUserDefaults::Unreadable> found = defaults.readAtStart();
        ASSERT_NE(found, std::nullopt);
        EXPECT_EQ(found->inWords, c.inWords);
        // The log has the parser's message as it stands (its quotes escaped by the log's quoting).
        EXPECT_THAT(caseLog.text(), ::testing::HasSubstr(found->problem.substr(0, found->problem.find('\''))))
            << "the parser's message is logged";
        EXPECT_EQ(found->inWords.find("<U+"), std::string::npos);
    }
}

TEST_F(FileUserDefaultsTest, AVersionLastModifiedAPauseAgoIsJudgedWithoutWaiting) {
    struct Case {
        const char* name;
        /// How long before the start the broken text was last modified.
        std::chrono::milliseconds age;
        bool waits;
    };
    const std::vector<Case> cases = {
        {"a day ago", std::chrono::hours(24), false},
        {"the pause ago", FileUserDefaults::retryPause, false},
        {"just now", std::chrono::milliseconds(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        writeInPlace(R"({"grant.maps": tr)");
        // Derived from the date the file system gave the file, so the age is exact whatever the
        // machine's clock says. An age of exactly `retryPause` counts as settled; a younger text
        // has to be watched for a pause first.
        wallTime = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)) + c.age;
        waitsOnTestThread = 0;
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        const auto found = defaults.readAtStart();
        ASSERT_NE(found, std::nullopt);
        // The wait falls on the test's own thread, because the start is read by its caller and not
        // by the saver. This counter is therefore what shows whether the start was delayed.
        EXPECT_EQ(waitsOnTestThread > 0, c.waits);
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable"), 1u) << caseLog.text();
    }
}

// Two runs quit while the file is broken. The second must add to what the first put aside, or the
// note and the first run's other changes would be lost before the file is mended.
TEST_F(FileUserDefaultsTest, ChangesKeptBesideAddToThoseAnEarlierQuitKept) {
    writeInPlace(R"({"grant.maps": true, "grant.mail": true})");
    auto defaults = makeOwned(log);
    ASSERT_TRUE(defaults->boolForKey("grant.maps"));
    const std::string half = R"({"grant.maps": true, "grant.no)";
    writeInPlace(half);
    defaults->setBool("grant.notes", true);
    defaults->setInteger("value.answered", 1);
    defaults.reset();
    EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"grant.notes": true, "value.answered": 1})"));

    // The next run finds the file as it was left, and quits with other changes.
    defaults = makeOwned(log);
    ASSERT_NE(defaults->readAtStart(), std::nullopt);
    defaults->setInteger("value.answered", 2);
    // This run has read nothing but the broken text and does not know the key, yet the removal has
    // to be recorded. The null keeps it apart from a key that was not changed.
    defaults->removeObjectForKey("grant.mail");
    defaults.reset();
    EXPECT_EQ(ScratchFolder::read(file), half);
    EXPECT_EQ(unsaved(),
              nlohmann::json::parse(R"({"grant.notes": true, "value.answered": 2, "grant.mail": null})"))
        << "a key changed again holds its newer value, a removal is null";
    EXPECT_EQ(modeOf(file.string() + ".unsaved"), 0600u);
}

TEST_F(FileUserDefaultsTest, TheFlushesOfAQuitKeepTheChangesBesideOnce) {
    writeInPlace(R"({"grant.maps": true})");
    auto defaults = makeOwned(log);
    ASSERT_TRUE(defaults->boolForKey("grant.maps"));
    writeInPlace(R"({"grant.maps": tr)");
    defaults->setBool("grant.notes", true);
    defaults->flush();
    defaults->flush();
    // The third flush in a row, this time by the destructor. With no change since the first, it
    // must neither write nor log again, hence the count of one.
    defaults.reset();
    EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"grant.notes": true})"));
    EXPECT_EQ(log.count("user defaults changes kept beside the file"), 1u) << log.text();

    // A later change is kept with the earlier ones, and said again.
    defaults = makeOwned(log);
    ASSERT_NE(defaults->readAtStart(), std::nullopt);
    defaults->setBool("grant.mail", true);
    defaults->flush();
    defaults->setBool("grant.notes", false);
    defaults->flush();
    defaults.reset();
    EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"grant.notes": false, "grant.mail": true})"));
    // One line from the first run and one for each of the two later flushes that carried a new
    // change; the final reset adds none.
    EXPECT_EQ(log.count("user defaults changes kept beside the file"), 3u) << log.text();
}

TEST_F(FileUserDefaultsTest, NothingButAFileThatParsesIsEverReplaced) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::filesystem::file_type type;
    };
    const std::filesystem::path target = home.path() / "elsewhere.json";
    const std::vector<Case> cases = {
        {"a link to an unreadable file",
         [&] {
             std::ofstream(target) << "{\"grant.maps\": tr";
             std::filesystem::create_symlink(target, file);
         },
         std::filesystem::file_type::symlink},
        {"a FIFO", [&] { testing::makeFifo(file); }, std::filesystem::file_type::fifo},
        {"a folder", [&] { std::filesystem::create_directory(file); }, std::filesystem::file_type::directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        // Saved into a regular file first, so there are earlier values to fall back on. As this
        // change has landed, the file put aside later holds "grant.notes" and nothing else.
        defaults.setBool("grant.maps", true);
        defaults.flush();
        std::filesystem::remove(file);
        c.plant();

        for (int read = 0; read < 3; ++read) {
            EXPECT_TRUE(defaults.boolForKey("grant.maps")) << "the values read before stay";
            letTimePass();
        }
        defaults.setBool("grant.notes", true);
        defaults.flush();
        // `symlink_status` looks at the link itself; following it would report the target's type
        // and hide that the link had been replaced.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.type) << "left in place";
        EXPECT_EQ(unsaved(), nlohmann::json::parse(R"({"grant.notes": true})"));
        EXPECT_EQ(caseLog.count("error: user defaults file unreadable path=" + file.string()), 1u)
            << caseLog.text();
    }
    EXPECT_EQ(ScratchFolder::read(target), "{\"grant.maps\": tr");
}

TEST_F(FileUserDefaultsTest, AValueOfAnotherKindIsLoggedOnceForEachDistinctValue) {
    using Read = std::function<void(const UserDefaults&, const std::string&)>;
    struct Case {
        const char* stored;
        Read read;
        std::string logged;
    };
    // The results are dropped on purpose: these readers serve to trigger the log line, and the
    // values are checked in other tests.
    const Read asBool = [](const UserDefaults& d, const std::string& key) { d.boolForKey(key); };
    const Read asStoredBool = [](const UserDefaults& d, const std::string& key) { d.storedBoolForKey(key); };
    const Read asInteger = [](const UserDefaults& d, const std::string& key) { d.integerForKey(key); };
    const Read asText = [](const UserDefaults& d, const std::string& key) { d.stringForKey(key); };
    const Read asBytes = [](const UserDefaults& d, const std::string& key) { d.dataForKey(key); };
    const Read asList = [](const UserDefaults& d, const std::string& key) { d.stringListForKey(key); };
    const std::vector<Case> cases = {
        {R"("yes")", asBool, R"(expected=boolean value="\"yes\"")"},
        {"1.5", asStoredBool, "expected=boolean value=1.5"},
        {"null", asStoredBool, "expected=boolean value=null"},
        {R"("3")", asInteger, R"(expected=integer value="\"3\"")"},
        {"true", asText, "expected=text value=true"},
        {R"("AAH/")", asBytes, R"(expected=bytes value="\"AAH/\"")"},
        {R"(["a", 1])", asList, R"(expected="list of texts" value="[\"a\",1]")"},
        {"1", asBool, ""},
        {"false", asInteger, ""},
        {R"({"data": "AAH/"})", asBytes, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeInPlace(std::string(R"({"some.key": )") + c.stored + "}");
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        for (int read = 0; read < 3; ++read) {
            c.read(defaults, "some.key");
        }
        if (c.logged.empty()) {
            EXPECT_EQ(caseLog.text(), "");
        } else {
            EXPECT_EQ(
                caseLog.count("error: user defaults value of the wrong type key=some.key " + c.logged + "\n"),
                1u)
                << caseLog.text();
            EXPECT_EQ(caseLog.count("wrong type"), 1u) << "once, not at every read: " << caseLog.text();
        }
    }
}

TEST_F(FileUserDefaultsTest, AWrongValueIsLoggedAgainOnlyWhenItIsAnotherOne) {
    writeInPlace(R"({"connections.localAddress": "yes"})");
    FileUserDefaults defaults = make();
    EXPECT_EQ(defaults.storedBoolForKey("connections.localAddress"), false)
        << "stored, though of another kind";
    // A second text under the same key is another wrong value and is told anew; reading it twice
    // adds nothing. Once the good value has been read, the same wrong text counts as new again,
    // which gives one line for "yes" and two for "on".
    writeInPlace(R"({"connections.localAddress": "on"})");
    defaults.boolForKey("connections.localAddress");
    defaults.boolForKey("connections.localAddress");
    writeInPlace(R"({"connections.localAddress": true})");
    EXPECT_TRUE(defaults.boolForKey("connections.localAddress"));
    writeInPlace(R"({"connections.localAddress": "on"})");
    defaults.boolForKey("connections.localAddress");
    EXPECT_EQ(log.count("key=connections.localAddress expected=boolean value=\"\\\"yes\\\"\""), 1u)
        << log.text();
    EXPECT_EQ(log.count("key=connections.localAddress expected=boolean value=\"\\\"on\\\"\""), 2u)
        << "a value put right and then wrong again is told again: " << log.text();
    EXPECT_EQ(log.count("wrong type"), 3u) << log.text();

    const std::string longText(200, 'x');
    writeInPlace(R"({"connections.localAddress": ")" + longText + "\"}");
    defaults.boolForKey("connections.localAddress");
    // The JSON text starts with a quote, so 80 bytes hold that quote and 79 letters; the ellipsis
    // stands for the rest, and the closing quote after it belongs to the log.
    EXPECT_EQ(log.count("value=\"\\\"" + longText.substr(0, 79) + "…\"\n"), 1u)
        << "a long value is cut after 80 bytes of its JSON text: " << log.text();
}

TEST_F(FileUserDefaultsTest, ChangesAndReadsDoNotWaitForASaveHeldUpByAnotherProcess) {
    writeInPlace(R"({"grant.maps": true, "grant.notes": true})");
    FileUserDefaults defaults = make();
    ASSERT_TRUE(defaults.boolForKey("grant.maps"));

    // A flock belongs to the open file, not to the process, so a lock taken here blocks the saver
    // as one from another process would.
    std::optional<FolderLock> otherProcess(std::in_place, file.parent_path());
    auto changing = std::async(std::launch::async, [&] {
        defaults.setBool("grant.maps", false);
        defaults.setInteger("value.answered", 1);
    });
    const bool returned = changing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        // Released before the assertion can leave the test: the future of `std::async` waits in
        // its destructor for the task, and a task stuck on the lock would hang the test instead of
        // failing it.
        otherProcess.reset();
    }
    ASSERT_TRUE(returned) << "a change waited for the folder's lock";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool saverWaits = false;
    // The kernel's own list is asked, because that proves the saver is really blocked on the
    // folder; a sleep would merely make it likely. The limit is real time, as the test's clock
    // plays no part here.
    while (!(saverWaits = waitingForFolderLock(file.parent_path())) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(saverWaits) << "the save never waited for the folder's lock";

    // Meanwhile changes and reads answer at once, from memory: the last change of a key is the one kept.
    EXPECT_FALSE(defaults.boolForKey("grant.maps"));
    defaults.setInteger("value.answered", 2);
    defaults.removeObjectForKey("grant.notes");
    defaults.setBool("grant.mail", true);
    // Set and removed while the save is held, so this key must not appear in the file afterwards:
    // what gets written is the last state of a key, not the series of changes.
    defaults.removeObjectForKey("grant.mail");
    EXPECT_EQ(defaults.integerForKey("value.answered"), 2);
    EXPECT_EQ(defaults.objectForKey("grant.notes"), std::nullopt);
    EXPECT_EQ(defaults.objectForKey("grant.mail"), std::nullopt);
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.maps": true, "grant.notes": true})"))
        << "nothing written while another process holds the folder";

    otherProcess.reset();
    defaults.flush();
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.maps": false, "value.answered": 2})"));
    EXPECT_FALSE(defaults.boolForKey("grant.maps"));
    EXPECT_EQ(log.text(), "");
}

TEST_F(FileUserDefaultsTest, AReadThatFindsTheFinishedEditAnswersAtOnceAndLeavesTheSaveToTheSaver) {
    // Changes wait for the person's edit; another process holds the folder when a read finds the edit
    // finished, or the edit's text settled unfinished: the read answers at once, and a save waits for the
    // folder, not the read.
    struct Case {
        const char* name;
        /// The text the edit leaves when the read comes.
        std::string left;
        /// What the read answers for "connections.auth".
        std::string read;
    };
    const std::vector<Case> cases = {
        {"finished", R"({"connections.auth": "token"})", "token"},
        {"settled unfinished", R"({"connections.auth": "tok)", "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file.parent_path());
        writeInPlace(R"({"connections.auth": "open"})");
        LogCapture caseLog;
        FileUserDefaults defaults = make(caseLog);
        ASSERT_EQ(defaults.stringForKey("connections.auth"), "open");
        writeInPlace(R"({"connections.auth": )");
        EXPECT_EQ(defaults.stringForKey("connections.auth"), "open");
        defaults.setBool("grant.maps", true);
        // The saver must have met the half-written text before it is replaced. Otherwise it could
        // save straight into the finished text, and the case would not test what a read does while
        // changes wait.
        ASSERT_TRUE(testing::eventually([&] {
            return caseLog.count("info: user defaults changes wait until the file parses") == 1;
        })) << caseLog.text();
        writeInPlace(c.left);
        if (c.read == "open") {
            // The first sight of this text starts its pause, and the read under the lock is then
            // the one that judges it. The finished text needs no such step, since it parses at
            // once.
            EXPECT_EQ(defaults.stringForKey("connections.auth"), "open");
            letTimePass();
        }

        std::optional<FolderLock> otherProcess(std::in_place, file.parent_path());
        auto reading =
            std::async(std::launch::async, [&] { return defaults.stringForKey("connections.auth"); });
        const bool returned = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!returned) {
            // Needed for the same reason as in the test before: the future's destructor would wait
            // for a read that waits for this lock.
            otherProcess.reset();
        }
        ASSERT_TRUE(returned) << "a read waited for the folder's lock";
        EXPECT_EQ(reading.get(), c.read);
        EXPECT_TRUE(defaults.boolForKey("grant.maps"));
        if (c.read == "token") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            bool saverWaits = false;
            // The read takes the finished text into memory and has to wake the saver, which then
            // queues for the folder. Seeing it wait proves the wake-up without letting it write.
            while (!(saverWaits = waitingForFolderLock(file.parent_path())) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(saverWaits) << "the finished edit did not wake the saver";
            EXPECT_EQ(defaults.stringForKey("connections.auth"), "token")
                << "reads meanwhile answer from memory";
        }
        EXPECT_EQ(ScratchFolder::read(file), c.left) << "nothing written while the folder is held";

        otherProcess.reset();
        if (c.read == "token") {
            defaults.flush();
            EXPECT_EQ(fileJson(),
                      nlohmann::json::parse(R"({"connections.auth": "token", "grant.maps": true})"));
        } else {
            EXPECT_EQ(caseLog.count("error: user defaults file unreadable"), 1u) << caseLog.text();
        }
        EXPECT_EQ(waitsOnTestThread, 0);
    }
}

TEST_F(FileUserDefaultsTest, AChangeWhileTheFileIsMidEditReturnsAtOnceAndLandsOnTheFinishedText) {
    writeInPlace(R"({"connections.auth": "open", "grant.maps": true})");
    FileUserDefaults defaults = make();
    ASSERT_EQ(defaults.stringForKey("connections.auth"), "open");
    const std::string half = R"({"connections.auth": "token", "grant.ma)";
    writeInPlace(half);

    // Declared after `defaults`, so it ends first: if an assertion leaves the test early, the gate
    // opens before the destructor waits for a saver that may be held there.
    const auto held = gate.close();
    defaults.setBool("grant.mail", true);
    ASSERT_EQ(waitsOnTestThread, 0) << "the change waited on the thread that made it";
    EXPECT_TRUE(defaults.boolForKey("grant.mail")) << "a read right after sees the change";
    ASSERT_TRUE(testing::eventually([&] {
        return log.count("info: user defaults changes wait until the file parses") == 1;
    })) << log.text();
    defaults.setInteger("value.answered", 4);
    EXPECT_EQ(defaults.integerForKey("value.answered"), 4);
    EXPECT_EQ(defaults.stringForKey("connections.auth"), "open") << "the values read before, meanwhile";
    EXPECT_EQ(ScratchFolder::read(file), half) << "nothing written while the edit goes on";
    // No thread has come to the gate although it is closed, so without a flush the saver leaves
    // the broken text alone and waits to be woken instead of polling.
    EXPECT_TRUE(gate.names().empty()) << "the saver waits for nobody until a flush";

    const std::string finished = R"({"connections.auth": "token", "grant.maps": true, "grant.notes": true})";
    writeInPlace(finished);
    // This read finds the finished text; the two changes stay pending and are merged on top of it
    // by the save that follows.
    EXPECT_EQ(defaults.stringForKey("connections.auth"), "token");
    gate.open();
    defaults.flush();
    nlohmann::json expected = nlohmann::json::parse(finished);
    expected["grant.mail"] = true;
    expected["value.answered"] = 4;
    EXPECT_EQ(fileJson(), expected) << "the person's values and both changes";
    EXPECT_TRUE(besideTheFile().empty()) << "nothing of the edit is left aside";
    EXPECT_EQ(waitsOnTestThread, 0);
}

// Runs the same scene twice, because a flush and the destructor must both wait for the saver, and
// the saver for the editor. Returning early would put the changes aside although the text was
// about to be finished.
TEST_F(FileUserDefaultsTest, AFlushAndTheEndOfTheDefaultsWaitForTheEditThatIsGoingOn) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "flushed");
        std::filesystem::remove_all(file.parent_path());
        writeInPlace(R"({"grant.maps": true})");
        auto defaults = makeOwned(log);
        ASSERT_TRUE(defaults->boolForKey("grant.maps"));
        writeInPlace(R"({"grant.maps": true, "grant)");
        const auto held = gate.close();
        defaults->setBool("grant.mail", true);
        auto ending = std::async(std::launch::async, [&] {
            if (destroy) {
                defaults.reset();
            } else {
                defaults->flush();
            }
        });
        // From here the saver is known to be inside its wait, so the edit below is finished while
        // it is held there. When the gate opens, it has to read the file again instead of going by
        // the broken text it saw.
        ASSERT_TRUE(gate.waitForArrival());
        EXPECT_EQ(gate.names(), std::set<std::string>{"quorvel.defs"});
        // Asking with a wait of zero is a plain look at the state: the task must still be running,
        // as the saver it depends on is held at the gate.
        EXPECT_EQ(ending.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "it returned while the save waited";
        writeInPlace(R"({"grant.maps": true, "grant.notes": true})");
        gate.open();
        ending.get();
        EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.maps": true, "grant.notes": true,
            "grant.mail": true})"));
        EXPECT_TRUE(besideTheFile().empty());
        if (!destroy) {
            defaults->flush();
            EXPECT_EQ(fileJson().size(), 3u) << "a flush with nothing to save returns";
        }
    }
}

TEST_F(FileUserDefaultsTest, AFailedWriteIsLoggedAndTheValueStaysInMemory) {
    std::filesystem::create_directories(file.parent_path().parent_path());
    // A regular file takes the place of the settings folder, so the folder cannot be created and
    // the save fails whatever the rights of the user who runs the tests.
    home.write("config/com.orvantide.quorvel", "a file where the folder should be");
    FileUserDefaults defaults = make();
    defaults.setBool("grant.contacts", true);
    EXPECT_TRUE(defaults.boolForKey("grant.contacts"));
    // The saver's own try fails first; the flush tries once more and fails alike.
    ASSERT_TRUE(testing::eventually([&] { return log.count("error: user defaults not saved") > 0; }));
    defaults.flush();
    EXPECT_TRUE(defaults.boolForKey("grant.contacts"));
    EXPECT_EQ(log.count("error: user defaults not saved path=" + file.string()), 1u)
        << "the same failure is logged once: " << log.text();

    std::filesystem::remove(file.parent_path());
    defaults.setBool("grant.reminders", true);
    // One flush writes both keys: the change whose save failed earlier stayed pending and did not
    // need to be made again.
    defaults.flush();
    EXPECT_EQ(fileJson(), nlohmann::json::parse(R"({"grant.contacts": true, "grant.reminders": true})"));
}

TEST_F(FileUserDefaultsTest, ConcurrentWritersLoseNothing) {
    // Two instances stand for two processes: they share only the file and its folder lock.
    FileUserDefaults first = make();
    FileUserDefaults second = make();
    constexpr int threadsPerInstance = 4;
    constexpr int keysPerThread = 25;
    // The latch holds all eight threads until the last has started, so that they write at the same
    // time and not one after the other.
    std::latch start(2 * threadsPerInstance);
    std::vector<std::thread> writers;
    for (int t = 0; t < 2 * threadsPerInstance; ++t) {
        writers.emplace_back([&, t] {
            FileUserDefaults& target = t % 2 == 0 ? first : second;
            start.arrive_and_wait();
            for (int k = 0; k < keysPerThread; ++k) {
                // Each key is written by a single thread, so an absent key or a wrong number means
                // a lost change, not a lost race. Thread 3, for instance, writes 3007 under
                // "key.3.7" through the second instance.
                target.setInteger("key." + std::to_string(t) + "." + std::to_string(k), t * 1000 + k);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    first.flush();
    second.flush();
    // A third instance is used because the two writers could answer from memory; this one has
    // nothing but the file.
    FileUserDefaults reader = make();
    for (int t = 0; t < 2 * threadsPerInstance; ++t) {
        for (int k = 0; k < keysPerThread; ++k) {
            ASSERT_EQ(reader.integerForKey("key." + std::to_string(t) + "." + std::to_string(k)),
                      t * 1000 + k)
                << t << "." << k;
        }
    }
    // Eight threads with 25 keys each give 200 entries. The exact size also rules out keys that
    // nobody set.
    EXPECT_EQ(fileJson().size(), static_cast<std::size_t>(2 * threadsPerInstance * keysPerThread));
    EXPECT_EQ(log.text(), "");
}
} // namespace
} // namespace quorvel::platform
