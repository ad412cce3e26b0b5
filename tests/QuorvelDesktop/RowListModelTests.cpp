/*
 * Checks the two list models that feed rows to QML views, which differ in how they announce a
 * change. RowListModel matches old and new rows by a key role and reports single inserts,
 * removals, moves and changed roles, while OwnedRows resets the whole model, and only when its
 * rows or owner differ. The tests set rows, record the signals, then read the result back through
 * roles as a view does. In most of them a QAbstractItemModelTester watches that the signals agree
 * with the model's contents.
 */
#include "QuorvelDesktop/Views/OwnedRows.h"
#include "QuorvelDesktop/Views/RowListModel.h"

#include "DesktopTestSupport.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using Told = std::vector<std::string>;

/// Rows of two roles: "id" and "line".
QList<QVariantMap> linesOf(std::initializer_list<std::pair<const char*, const char*>> rows) {
    QList<QVariantMap> list;
    for (const auto& [id, line] : rows) {
        list << QVariantMap{{"id", id}, {"line", line}};
    }
    return list;
}

// Reads through `data` and the role number looked up by name, the way a view does, so it can catch
// a model whose `rows()` is right but whose roles are not.
std::vector<std::string> idsShown(const RowListModel& model) {
    std::vector<std::string> out;
    for (int i = 0; i < model.rowCount(); ++i) {
        out.push_back(model.data(model.index(i), model.roleNames().key("id")).toString().toStdString());
    }
    return out;
}

// `told` lists the expected signals in order. "change 1-1 line modelData" gives the first and last
// row and then the roles that changed; "move 2>0" gives the old and the new place.
struct ListChange {
    const char* name;
    QList<QVariantMap> before;
    QList<QVariantMap> after;
    Told told;
};

TEST(RowListModel, TellsViewsOnlyWhatChanged) {
    // Places count from zero and hold at the moment of each signal: "c" moves from 2 to 0 first,
    // so its new line is reported at 0. Rows are removed from the end, which leaves the places of
    // those before them as they were. `modelData` changes along with `line` because it holds the
    // whole row.
    const std::vector<ListChange> cases = {
        {"one row's line changes",
         linesOf({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
         linesOf({{"a", "1"}, {"b", "two"}, {"c", "3"}}),
         {"change 1-1 line modelData"}},
        {"nothing changes", linesOf({{"a", "1"}, {"b", "2"}}), linesOf({{"a", "1"}, {"b", "2"}}), {}},
        {"a row is added in the middle",
         linesOf({{"a", "1"}, {"c", "3"}}),
         linesOf({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
         {"insert 1-1"}},
        {"a row goes",
         linesOf({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
         linesOf({{"a", "1"}, {"c", "3"}}),
         {"remove 1-1"}},
        {"the last row moves first and changes",
         linesOf({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
         linesOf({{"c", "three"}, {"a", "1"}, {"b", "2"}}),
         {"move 2>0", "change 0-0 line modelData"}},
        {"everything is replaced",
         linesOf({{"a", "1"}}),
         linesOf({{"x", "1"}, {"y", "2"}}),
         {"remove 0-0", "insert 0-0", "insert 1-1"}},
        {"the list empties", linesOf({{"a", "1"}, {"b", "2"}}), {}, {"remove 1-1", "remove 0-0"}},
        {"a repeated key keeps both rows",
         linesOf({{"a", "1"}}),
         linesOf({{"a", "1"}, {"a", "2"}}),
         {"insert 1-1"}},
    };
    for (const ListChange& change : cases) {
        RowListModel model("id", {"id", "line"});
        // Attached before the first rows, it checks both calls of `setRows`, and a signal that
        // contradicts the model ends the run at once.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(change.before);
        // Recording starts after the first rows are in, so `told` holds only the step from
        // `before` to `after`.
        const desktoptests::ListChanges changes(model);
        model.setRows(change.after);
        EXPECT_EQ(changes.told(), change.told) << change.name;
        EXPECT_EQ(model.rows(), change.after) << change.name;
        std::vector<std::string> expectedIDs;
        for (const QVariantMap& row : change.after) {
            expectedIDs.push_back(row.value("id").toString().toStdString());
        }
        EXPECT_EQ(idsShown(model), expectedIDs) << change.name;
    }
}

TEST(RowListModel, ReadsEachRoleTheWholeRowTheOwnerAndTheCount) {
    QObject owner;
    RowListModel model("id", {"id", "line"}, &owner);
    int counts = 0;
    QObject::connect(&model, &RowListModel::countChanged, [&] { ++counts; });
    // Rows may also come as a QVariantList, the form a QML list takes, and not just as the typed
    // list used above.
    model.setRows(QVariantList{QVariantMap{{"id", 7}, {"line", "seven"}}});
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(counts, 1);
    const auto roles = model.roleNames();
    EXPECT_EQ(model.data(model.index(0), roles.key("id")).toInt(), 7);
    EXPECT_EQ(model.data(model.index(0), roles.key("line")).toString(), "seven");
    EXPECT_EQ(model.data(model.index(0), roles.key("modelData")).toMap().value("line").toString(), "seven");
    EXPECT_EQ(model.data(model.index(0), roles.key("owner")).value<QObject*>(), &owner);
    EXPECT_EQ(roles.size(), 4) << "modelData, the two roles and owner, each once";
    EXPECT_EQ(model.get(0).value("id").toInt(), 7);
    // With one row, 1 and -1 lie just outside the list on either side; both give an empty map.
    EXPECT_TRUE(model.get(1).isEmpty());
    EXPECT_TRUE(model.get(-1).isEmpty());

    // The key 7 is the same, so the row is updated where it stands, with no insert or removal.
    model.setRows(QVariantList{QVariantMap{{"id", 7}, {"line", "SEVEN"}}});
    EXPECT_EQ(counts, 1) << "a change in place keeps the count";
}

TEST(OwnedRows, GivesEachRowAndTheOwnerAndTellsViewsToRebuildOnAChange) {
    OwnedRows model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Held by pointer so that the test can destroy the owner while the model still refers to it.
    auto owner = std::make_unique<QObject>();
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    model.setOwner(owner.get());
    model.setRows(QVariantList{QVariantMap{{"kind", "direct"}}, QVariantMap{{"kind", "local"}}});
    // One reset for the owner and one for the rows.
    EXPECT_EQ(resets, 2);
    model.setRows(model.rows());
    model.setOwner(owner.get());
    EXPECT_EQ(resets, 2) << "the same rows and owner change nothing";

    const auto roles = model.roleNames();
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.data(model.index(1), roles.key("modelData")).toMap().value("kind").toString(), "local");
    EXPECT_EQ(model.data(model.index(0), roles.key("owner")).value<QObject*>(), owner.get());
    // There are two rows, so index 2 is past the end and gives no value at all, unlike a row whose
    // owner is gone, which gives a null pointer.
    EXPECT_FALSE(model.data(model.index(2), roles.key("owner")).isValid());

    owner.reset();
    EXPECT_EQ(model.data(model.index(0), roles.key("owner")).value<QObject*>(), nullptr)
        << "an owner that is gone is none";
}

} // namespace
} // namespace quorvel
