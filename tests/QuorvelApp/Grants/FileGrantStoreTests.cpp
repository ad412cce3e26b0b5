/*
 * Checks a store that reads the enabled apps from a JSON array in a file on every query, and
 * either answers from that list or throws an error that says why it cannot. Text that is not valid
 * JSON may be a file caught between two writes, so a store that has already read a good list goes
 * on answering from it until the text has stayed unchanged for a pause or is old enough by its
 * modification time. Both clocks are passed in, which lets the tests move time by hand. Other
 * faults, such as an unknown app, a wrong type, a missing file or one that is too large, are
 * refused at once.
 */
#include "QuorvelApp/Grants/FileGrantStore.h"

#include "QuorvelCore/Grants/GrantsFileError.h"
#include "QuorvelCore/Sessions/ScratchFolder.h"
#include "Support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace quorvel {
namespace {

using testing::callReadingFifo;
using testing::makeFifo;
using testing::makeSocketFile;
using testing::ScratchFolder;

// Lists the apps in the order in which the error message gives them; the comparisons below are
// exact, so a change to the apps must be made here too.
const std::string kExpectedApps = "(expected one of calendar, reminders, contacts, mail, notes, messages, "
                                  "maps, weather, location, shortcuts)";

// Builds the whole message expected for an unreadable file: the path, then the underlying reason
// in brackets.
std::string unreadableText(const std::filesystem::path& file, std::string_view underlying) {
    return "QUORVEL_GRANTS_FILE is not a readable JSON array of app ids: " + file.string() + " (" +
           std::string(underlying) + ")";
}

/// The message `isEnabled(app)` throws; fails the test when it answers instead.
std::string failure(const FileGrantStore& store, ManagedApp app) {
    try {
        const bool answer = store.isEnabled(app);
        // Records the failure and goes on to return an empty string, so the caller's own
        // comparison fails as well.
        ADD_FAILURE() << "answered " << answer << " for " << app.rawValue();
    } catch (const GrantsFileError& error) {
        return error.what();
    }
    return {};
}

/// A clock that stands still: no text is ever judged by the time passed.
const FileGrantStore::Clock noPause = [] { return std::chrono::steady_clock::time_point{}; };
/// A wall clock before every file's modification time: no text is judged by its age.
const FileGrantStore::WallClock beforeAnyWrite = [] { return std::chrono::system_clock::time_point{}; };

class FileGrantStoreTest : public ::testing::Test {
protected:
    // Each test has its own folder, so grants.json can be rewritten without affecting other tests.
    ScratchFolder folder;
};

TEST_F(FileGrantStoreTest, ListedAppsAreOnAndAllOthersOff) {
    struct Case {
        std::string contents;
        std::unordered_set<ManagedApp> enabled;
    };
    // Spaces and repeated entries do no harm, and a UTF-8 byte order mark before the array is
    // skipped. The last case lists every app.
    const std::vector<Case> cases = {
        {"[]", {}},
        {R"(["calendar"])", {ManagedApp::calendar}},
        {R"( [ "maps" , "calendar", "maps" ] )", {ManagedApp::calendar, ManagedApp::maps}},
        {"\xEF\xBB\xBF[\"weather\"]\n", {ManagedApp::weather}},
        {R"(["calendar","reminders","contacts","mail","notes","messages","maps","weather","location","shortcuts"])",
         {ManagedApp::allCases().begin(), ManagedApp::allCases().end()}},
    };
    for (const Case& c : cases) {
        // A new store for each case, so no list from the case before can answer. Every app is
        // asked about, which also catches one that is on without being listed.
        const FileGrantStore store(folder.write("grants.json", c.contents), noPause, beforeAnyWrite);
        for (ManagedApp app : ManagedApp::allCases()) {
            EXPECT_EQ(store.isEnabled(app), c.enabled.contains(app)) << c.contents << " / " << app.rawValue();
        }
    }
}

TEST_F(FileGrantStoreTest, AnUnknownEntryFailsEveryQueryNamingTheFirstSuchEntry) {
    // Two entries are unknown, the second because of its leading space; only the first is named in
    // the message.
    const FileGrantStore store(folder.write("grants.json", R"(["calendar", "Calendar", " maps"])"), noPause,
                               beforeAnyWrite);
    for (ManagedApp app : ManagedApp::allCases()) {
        // Even calendar, which is listed correctly, gets the error: one bad entry makes the whole
        // file unusable, so no app is answered from half a list.
        EXPECT_EQ(failure(store, app), "QUORVEL_GRANTS_FILE names an unknown app: Calendar " + kExpectedApps);
    }
    try {
        store.isEnabled(ManagedApp::calendar);
    } catch (const GrantsFileError& error) {
        EXPECT_EQ(error.kind(), GrantsFileError::Case::unknownApp);
        EXPECT_EQ(error.entry(), "Calendar");
    }
}

TEST_F(FileGrantStoreTest, ADecodingFailureCarriesThePathAndTheDecodersMessage) {
    struct Case {
        std::string contents;
        std::string underlying;
    };
    // All of these are valid JSON of the wrong shape. The message gives the type found, either of
    // the whole text or of the first entry that is not a string.
    const std::vector<Case> cases = {
        {R"({"calendar": true})", "type must be array, but is object"},
        {R"(["calendar", 3])", "type must be string, but is number"},
        {R"(["calendar", null])", "type must be string, but is null"},
        {R"("calendar")", "type must be array, but is string"},
    };
    for (const Case& c : cases) {
        const auto file = folder.write("grants.json", c.contents);
        const FileGrantStore store(file, noPause, beforeAnyWrite);
        EXPECT_EQ(failure(store, ManagedApp::maps), unreadableText(file, c.underlying)) << c.contents;
    }
}

TEST_F(FileGrantStoreTest, TextThatIsNotJsonIsUnreadable) {
    // In turn: an empty file, a bare word, a trailing comma, a second array after the first, and
    // bytes that are not UTF-8, since C3 must be followed by a continuation byte and 28 is none.
    for (const std::string contents :
         {"", "calendar", "[\"calendar\",]", "[\"calendar\"] []", "[\"\xC3\x28\"]"}) {
        const auto file = folder.write("grants.json", contents);
        // This store has read no good list before, so there is nothing to fall back on and the
        // broken text is refused by the first call, although the clock stands still.
        const std::string text = failure(FileGrantStore(file, noPause, beforeAnyWrite), ManagedApp::calendar);
        // Compares the text up to and including the opening bracket, so the path is checked; the
        // parser's own words follow and are checked only in part below.
        EXPECT_TRUE(text.starts_with(unreadableText(file, "parse error").substr(0, text.find(" (") + 2)))
            << contents << ": " << text;
        EXPECT_NE(text.find(" (parse error at line 1, column "), std::string::npos)
            << contents << ": " << text;
        EXPECT_TRUE(text.ends_with(")")) << text;
        // The JSON library starts its messages with this tag and a number; the store must leave
        // them out of what the person reads.
        EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
    }
}

TEST_F(FileGrantStoreTest, AFileThatCannotBeReadIsUnreadable) {
    const auto missing = folder.file("absent.json");
    EXPECT_EQ(failure(FileGrantStore(missing, noPause, beforeAnyWrite), ManagedApp::notes),
              unreadableText(missing, "No such file or directory"));
    // The folder itself is given as the file: it exists, but it cannot be read as one.
    EXPECT_EQ(failure(FileGrantStore(folder.path(), noPause, beforeAnyWrite), ManagedApp::notes),
              unreadableText(folder.path(), "Is a directory"));
    try {
        FileGrantStore(missing, noPause, beforeAnyWrite).isEnabled(ManagedApp::notes);
    } catch (const GrantsFileError& error) {
        EXPECT_EQ(error.kind(), GrantsFileError::Case::unreadable);
        EXPECT_EQ(error.path(), missing.string());
        EXPECT_EQ(error.underlying(), "No such file or directory");
    }
}

TEST_F(FileGrantStoreTest, AFileThatCannotBeOpenedForWantOfDescriptorsIsNamedAsThatNotAsUnreadable) {
    const auto file = folder.write("grants.json", R"(["calendar"])");
    const FileGrantStore store(file, noPause);
    // A sanitized build checks a type through descriptors of its own the first time it meets it: meet
    // those of a good read and of a failed open while descriptors are free.
    ASSERT_TRUE(store.isEnabled(ManagedApp::calendar));
    // The second half of the warm-up: a failed open and its error, seen once while descriptors are
    // free.
    const auto missing = folder.file("missing.json");
    ASSERT_EQ(failure(FileGrantStore(missing, noPause, beforeAnyWrite), ManagedApp::calendar),
              unreadableText(missing, "No such file or directory"));
    // Every descriptor the process may have is in use, for a moment.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor, so every one below it is in use.
    const int highest = ::dup(0);
    ASSERT_GE(highest, 0);
    rlimit lowered = saved;
    // The limit is one more than the highest descriptor allowed. If highest is 5, the limit
    // becomes 13, and descriptors 6 to 12 are left for the loop to use up. Lowering the limit
    // keeps that loop short.
    lowered.rlim_cur = static_cast<rlim_t>(highest + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> held{highest};
    // Takes descriptors until dup fails, and keeps them so that they can be closed again.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) {
        held.push_back(fd);
    }
    std::string message;
    // Starts as the kind that is not expected, so the check below also fails if the call throws
    // nothing.
    GrantsFileError::Case kind = GrantsFileError::Case::unreadable;
    try {
        // No check is made while descriptors are short; the results are only saved. An assertion
        // that left the test here would keep the whole process without descriptors.
        store.isEnabled(ManagedApp::calendar);
    } catch (const GrantsFileError& error) {
        message = error.what();
        kind = error.kind();
    }
    for (const int fd : held) {
        ::close(fd);
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The store had read a good list earlier, yet it reports the shortage and does not answer from
    // that list. The kind differs from unreadable because the file is not at fault and a later
    // call may succeed.
    EXPECT_EQ(kind, GrantsFileError::Case::outOfDescriptors);
    EXPECT_EQ(message,
              "Quorvel could not open QUORVEL_GRANTS_FILE (" + file.string() +
                  ") because it has no file descriptor left just now; the file was not read. Try the "
                  "call again in a moment.");
    // With the descriptors closed and the limit restored, the same store reads the file again.
    EXPECT_TRUE(store.isEnabled(ManagedApp::calendar)) << "the file itself is fine";
}

TEST_F(FileGrantStoreTest, AFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    const auto fifo = folder.file("grants.json");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, so a store
    // that simply opened its path could hang here.
    makeFifo(fifo);
    const auto socket = folder.file("grants.sock");
    makeSocketFile(socket);
    struct Case {
        std::filesystem::path file;
        std::string underlying;
    };
    // The message names the type of file found. /dev/null would otherwise read as an empty text
    // and be reported as a parse error.
    for (const Case& c :
         {Case{fifo, "Is a FIFO, not a regular file"}, Case{socket, "Is a socket, not a regular file"},
          Case{"/dev/null", "Is a character device, not a regular file"}}) {
        const FileGrantStore store(c.file, noPause, beforeAnyWrite);
        for (ManagedApp app : {ManagedApp::calendar, ManagedApp::shortcuts}) {
            EXPECT_EQ(callReadingFifo(fifo, [&] { return failure(store, app); }),
                      unreadableText(c.file, c.underlying));
        }
    }
}

/// `text` followed by spaces up to `size` bytes.
std::string paddedTo(std::string text, std::size_t size) {
    // JSON allows spaces after the value, so the padding changes the size and not the list. The
    // size must not be less than the text, or resize would cut it.
    text.resize(size, ' ');
    return text;
}

TEST_F(FileGrantStoreTest, AFileOverTheSizeLimitIsRefusedAtOnceWithoutBeingReadWhole) {
    struct Case {
        const char* name;
        /// Writes the case's file.
        std::function<void(const std::filesystem::path&)> write;
        bool refused;
    };
    const std::string list = R"(["calendar", "maps"])";
    // The limit itself is still accepted and one byte more is not. The last case stretches the
    // file to 64 x 2^20 = 67,108,864 bytes without writing them.
    const std::vector<Case> cases = {
        {"exactly the limit",
         [&](const auto& file) {
             folder.write(file.filename().string(), paddedTo(list, FileGrantStore::sizeLimit));
         },
         false},
        {"one byte over",
         [&](const auto& file) {
             folder.write(file.filename().string(), paddedTo(list, FileGrantStore::sizeLimit + 1));
         },
         true},
        // Sparse: nothing is stored, so reading it whole would cost time and memory for nothing.
        {"64 MiB", [](const auto& file) { std::filesystem::resize_file(file, std::uintmax_t{64} << 20); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a small good file, so the store holds a list that it could wrongly
        // fall back on.
        const auto file = folder.write("grants.json", R"(["maps"])");
        std::chrono::steady_clock::time_point now{};
        const FileGrantStore store(
            file, [&] { return now; }, beforeAnyWrite);
        ASSERT_TRUE(store.isEnabled(ManagedApp::maps));
        c.write(file);
        if (!c.refused) {
            // Calendar is only in the padded list, so this answer shows that the large file was
            // read and not the earlier list used.
            EXPECT_TRUE(store.isEnabled(ManagedApp::calendar));
            continue;
        }
        // Maps was on in the list last read and is refused all the same: a file that is too large
        // is not taken for one still being written. The clock never moves here, so the refusal
        // comes without a pause.
        for (ManagedApp app : {ManagedApp::maps, ManagedApp::calendar}) {
            EXPECT_EQ(failure(store, app), unreadableText(file, "larger than the 1 MiB limit"))
                << "refused at once, as a file that cannot be read";
        }
        try {
            store.isEnabled(ManagedApp::maps);
        } catch (const GrantsFileError& error) {
            EXPECT_EQ(error.kind(), GrantsFileError::Case::unreadable);
        }
        folder.write("grants.json", R"(["calendar"])");
        EXPECT_TRUE(store.isEnabled(ManagedApp::calendar)) << "a file back under the limit is read again";
    }
}

TEST_F(FileGrantStoreTest, AFileNestedTooDeeplyIsUnreadable) {
    // Gives empty arrays inside one another: nested(2) is "[[]]".
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // One level more than allowed, in text that is otherwise well formed, so the depth is the only
    // reason to refuse it.
    const auto file = folder.write("grants.json", nested(129));
    EXPECT_EQ(failure(FileGrantStore(file, noPause, beforeAnyWrite), ManagedApp::maps),
              unreadableText(file, "arrays and objects nested deeper than 128 levels"));
    // Refused as the parser reaches the level, whatever follows.
    folder.write("grants.json", std::string(100000, '['));
    EXPECT_EQ(failure(FileGrantStore(file, noPause, beforeAnyWrite), ManagedApp::maps),
              unreadableText(file, "arrays and objects nested deeper than 128 levels"));
    // Exactly at the limit the parser accepts the text. What is refused then is the first entry,
    // which is an array where a string is needed.
    folder.write("grants.json", nested(128));
    EXPECT_EQ(failure(FileGrantStore(file, noPause, beforeAnyWrite), ManagedApp::maps),
              unreadableText(file, "type must be string, but is array"))
        << "as deep as allowed: decoded, then refused for what it holds";
}

TEST_F(FileGrantStoreTest, TheFileIsReadAgainAtEveryCall) {
    const auto file = folder.write("grants.json", "[]");
    // The same store is used throughout, so each new answer has to come from a new read.
    const FileGrantStore store(file, noPause, beforeAnyWrite);
    EXPECT_FALSE(store.isEnabled(ManagedApp::mail));
    folder.write("grants.json", R"(["mail"])");
    EXPECT_TRUE(store.isEnabled(ManagedApp::mail));
    // This is valid JSON with an unknown app, so it is refused at once although a good list was
    // read before. The removed file below is treated in the same way; only text that does not
    // parse gets the benefit of the doubt.
    folder.write("grants.json", R"(["Mail"])");
    EXPECT_EQ(failure(store, ManagedApp::mail),
              "QUORVEL_GRANTS_FILE names an unknown app: Mail " + kExpectedApps);
    std::filesystem::remove(file);
    EXPECT_EQ(failure(store, ManagedApp::mail), unreadableText(file, "No such file or directory"));
    folder.write("grants.json", R"(["mail"])");
    // An error leaves nothing behind: the store answers again as soon as the file is good.
    EXPECT_TRUE(store.isEnabled(ManagedApp::mail));
}

TEST_F(FileGrantStoreTest, AFileCaughtHalfWrittenAnswersAtOnceWithTheLastListUntilItSettles) {
    // An editor truncates the file, then writes it; calls fall between its writes, at once or later.
    struct Case {
        const char* name;
        // The states in which calls find the file, in order, before it is whole again.
        std::vector<std::string> between;
    };
    const std::vector<Case> cases = {
        {"truncated", {""}},
        {"half written", {R"(["calendar", "ma)"}},
        {"written in three steps", {"", "[", R"(["calendar")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.write("grants.json", R"(["calendar"])");
        std::chrono::steady_clock::time_point now{};
        const FileGrantStore store(
            file, [&] { return now; }, beforeAnyWrite);
        ASSERT_FALSE(store.isEnabled(ManagedApp::maps));
        for (const std::string& state : c.between) {
            folder.write("grants.json", state);
            // The good list had calendar only, so calendar on and maps off is the earlier list
            // still in force.
            EXPECT_TRUE(store.isEnabled(ManagedApp::calendar)) << "the list last read, at once";
            EXPECT_FALSE(store.isEnabled(ManagedApp::maps));
            // A full pause passes after each state, but the next text is a different one, so its
            // wait starts afresh and no half-written text is judged.
            now += FileGrantStore::retryPause;
        }
        folder.write("grants.json", R"(["calendar", "maps"])");
        // Maps is only in the finished list, which is taken up at the first call after it is
        // written.
        EXPECT_TRUE(store.isEnabled(ManagedApp::maps));
    }
}

TEST_F(FileGrantStoreTest, ATextThatStaysTheSameOverThePauseIsJudged) {
    const auto file = folder.write("grants.json", R"(["maps"])");
    std::chrono::steady_clock::time_point now{};
    const FileGrantStore store(
        file, [&] { return now; }, beforeAnyWrite);
    ASSERT_TRUE(store.isEnabled(ManagedApp::maps));

    for (std::size_t written = 0; written < 5; ++written) {
        // Each text is one space longer than the last, so each counts as new. Five pauses pass in
        // all, yet no single text has stayed the same for one.
        folder.write("grants.json", "[" + std::string(written, ' '));
        EXPECT_TRUE(store.isEnabled(ManagedApp::maps))
            << "a file that keeps changing leaves the list last read";
        now += FileGrantStore::retryPause;
    }
    // The loop began with this text too, but the last one seen had four spaces after the bracket,
    // so this is a change and the pause starts again.
    folder.write("grants.json", "[");
    EXPECT_TRUE(store.isEnabled(ManagedApp::maps));
    now += FileGrantStore::retryPause - std::chrono::milliseconds(1);
    EXPECT_TRUE(store.isEnabled(ManagedApp::maps)) << "not judged before the pause has passed";
    // The time since this text was first seen is now exactly the pause, which is enough for it to
    // be judged.
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(
        failure(store, ManagedApp::maps).starts_with(unreadableText(file, "parse error").substr(0, 40)));
    // No more time has to pass for the next call, and asking about another app gives the error
    // too, since the refusal is of the text as a whole.
    EXPECT_FALSE(failure(store, ManagedApp::calendar).empty()) << "judged, it stays refused until it changes";

    // Good text ends the refusal at once; no pause applies to it.
    folder.write("grants.json", R"(["calendar"])");
    EXPECT_TRUE(store.isEnabled(ManagedApp::calendar));
}

TEST_F(FileGrantStoreTest, ABrokenTextNotModifiedForThePauseIsJudgedByTheFirstCallThatSeesIt) {
    // The person's edit broke the file a while before the next call: nobody is still writing it.
    struct Case {
        const char* name;
        /// How long before the first call that sees it the text was last modified.
        std::chrono::milliseconds age;
        bool judgedAtOnce;
    };
    // The boundary belongs to the old side: a text exactly as old as the pause is judged by the
    // first call, and one a millisecond younger is not.
    const std::vector<Case> cases = {
        {"an hour ago", std::chrono::hours(1), true},
        {"exactly the pause", FileGrantStore::retryPause, true},
        {"just within the pause", FileGrantStore::retryPause - std::chrono::milliseconds(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder.write("grants.json", R"(["messages"])");
        // The steady clock stays put until the last case moves it, so only the modification time
        // can lead to a judgement at the first call.
        std::chrono::steady_clock::time_point now{};
        std::chrono::system_clock::time_point wallNow{};
        const FileGrantStore store(
            file, [&] { return now; }, [&] { return wallNow; });
        ASSERT_TRUE(store.isEnabled(ManagedApp::messages));
        // The closing bracket is left out, so the text does not parse.
        folder.write("grants.json", R"(["messages")");
        // The age is counted from the modification time that the file system recorded, converted
        // to the system clock, so the test does not depend on the real time or on how exactly that
        // time is stored.
        wallNow = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)) + c.age;
        if (c.judgedAtOnce) {
            EXPECT_TRUE(failure(store, ManagedApp::messages)
                            .starts_with(unreadableText(file, "parse error").substr(0, 40)));
            continue;
        }
        EXPECT_TRUE(store.isEnabled(ManagedApp::messages)) << "perhaps still written: the list last read";
        // The text is too young to be judged by its age, so it is judged by having stayed the same
        // over the pause, as seen by the steady clock.
        now += FileGrantStore::retryPause;
        EXPECT_FALSE(failure(store, ManagedApp::messages).empty()) << "judged once the pause has passed";
    }
}

TEST_F(FileGrantStoreTest, ACallHeldUpOutsideDoesNotHoldUpTheOthers) {
    // One call stalls while it judges a half-written text (its clock stands for anything outside that may
    // stall); another call, made when the file is whole again, answers at once.
    const auto file = folder.write("grants.json", R"(["maps"])");
    // These are declared before the store and the futures that use them by reference, so they are
    // destroyed after them.
    std::mutex lock;
    std::condition_variable changed;
    bool stalled = false;
    bool released = false;
    const FileGrantStore store(
        file,
        [&] {
            std::unique_lock guard(lock);
            // Tells the test that a call has reached the clock, then holds that call until
            // release. The wait gives up the mutex, so the test can take it meanwhile.
            stalled = true;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
            return std::chrono::steady_clock::time_point{};
        },
        beforeAnyWrite);
    auto release = [&] {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    };
    // Nothing has been released yet, so this returns only because a good text is answered without
    // asking the clock.
    ASSERT_TRUE(store.isEnabled(ManagedApp::maps));
    folder.write("grants.json", R"(["ma)");
    // Runs on a thread of its own, because the call stops in the clock until it is released.
    auto stalling = std::async(std::launch::async, [&] { return store.isEnabled(ManagedApp::maps); });
    bool reached = false;
    {
        std::unique_lock guard(lock);
        // The limit of 20 seconds turns a call that never asks the clock into a failure and not a
        // hang. The inner block then gives up the mutex, which release needs.
        reached = changed.wait_for(guard, std::chrono::seconds(20), [&] { return stalled; });
    }
    if (!reached) {
        // FAIL leaves the test, and the destructor of a future from std::async waits for its
        // thread, so a call that reached the clock late would otherwise block the test for good.
        release();
        FAIL() << "the call never judged the half-written text";
    }
    // The file is made whole before the second call starts, so that call has no need of the clock
    // and nothing of its own to wait for.
    folder.write("grants.json", R"(["calendar"])");
    auto other = std::async(std::launch::async, [&] { return store.isEnabled(ManagedApp::calendar); });
    // Noted while the first call is still held, which is what shows that the two do not wait for
    // each other, for instance on a lock kept while the clock is asked.
    const bool answered = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Released before the results are fetched: if the second call did wait for the first, get
    // would otherwise never return.
    release();
    EXPECT_TRUE(answered) << "a call waited for another one";
    EXPECT_TRUE(other.get());
    // Maps was on when this call began and is not in the list that the second call read. False
    // shows that the stalled call answers from the newer list and does not bring back the old one.
    EXPECT_FALSE(stalling.get()) << "the list in force when it answers: the one read meanwhile";
}

} // namespace
} // namespace quorvel
