// The settings panes' shared pieces on the offscreen platform: the list-and-detail split, its rows and
// strips, the search field, and the detail page's sections, cells and notes.

#include "DesktopTestSupport.h"
#include "PaneTestSupport.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Two rows in a list; the window counts every select of the first and never changes a selection itself.
const QByteArray paneRowsFixture = R"(
    property int selects: 0
    Column {
        width: 300
        PaneRow {
            objectName: "first"
            isSelected: false
            accessibilityLabel: "Cursor"
            onSelect: selects += 1
            Text { text: "Cursor"; objectName: "firstText" }
        }
        PaneRow {
            objectName: "second"
            isSelected: true
            accessibilityLabel: "Goose"
            Text { text: "Goose" }
        }
    }
)";

// The fixture fixes isSelected on both rows and its handler only counts, so any change of
// highlight after a click would have to come from the row itself.
TEST(PaneRow, SelectionIsTheOwnersAndTheWholeRowSelects) {
    const auto window = panetests::fixtureWindow(paneRowsFixture);
    QQuickItem* first = desktoptests::item(*window, "first");
    QQuickItem* second = desktoptests::item(*window, "second");
    // The fixture gives the row no width of its own; it has to take the 300 of the Column for its
    // whole breadth to be clickable.
    EXPECT_EQ(first->width(), 300);

    // isVisible reports effective visibility, which also depends on the parents, so the check
    // relies on fixtureWindow having shown the window.
    auto highlight = [](QQuickItem* row) { return row->findChild<QQuickItem*>("rowHighlight")->isVisible(); };
    EXPECT_FALSE(highlight(first));
    EXPECT_TRUE(highlight(second));

    // Far right of a short row, well past its text.
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier,
                      first->mapToScene(QPointF(first->width() - 4, first->height() / 2)).toPoint());
    EXPECT_EQ(window->property("selects").toInt(), 1);
    EXPECT_FALSE(highlight(first)) << "a row never selects itself";

    // Space on the focused row selects too.
    first->forceActiveFocus(Qt::TabFocusReason);
    // Key events go to the item with active focus, so the focus call has to come first. The count
    // then moves from 1 to 2, one select per key click.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(window->property("selects").toInt(), 2);

    // The padding: 9 at the sides, 8 above and below the content.
    const QQuickItem* text = desktoptests::item(*window, "firstText");
    // Mapping the text's own origin into the row gives the left and top padding directly, however
    // many items lie between them.
    EXPECT_EQ(text->mapToItem(first, QPointF(0, 0)), QPointF(9, 8));
    // The 16 is the 8 above plus the 8 below, so the row's height follows its content instead of
    // being fixed.
    EXPECT_EQ(first->height(), text->height() + 16);
}

TEST(PaneRow, AScreenReaderHearsTheLabelAndTheSelectedState) {
    const auto window = panetests::fixtureWindow(paneRowsFixture);
    QQuickItem* first = desktoptests::item(*window, "first");
    QQuickItem* second = desktoptests::item(*window, "second");
    // The pointer is used on the next line, so a missing attached object has to end the test here
    // rather than crash it.
    ASSERT_NE(panetests::accessible(first), nullptr);
    EXPECT_EQ(panetests::accessible(first)->property("name").toString(), "Cursor");
    EXPECT_FALSE(panetests::accessible(first)->property("selected").toBool());
    EXPECT_TRUE(panetests::accessible(second)->property("selected").toBool());
    // The content is not read on its own.
    QQuickItem* content = desktoptests::item(*window, "firstText")->parentItem();
    ASSERT_NE(panetests::accessible(content), nullptr);
    EXPECT_TRUE(panetests::accessible(content)->property("ignored").toBool());
}

TEST(PaneListStrip, TitleInCapitalsAndTrailingOnlyWhenGiven) {
    const auto window = panetests::fixtureWindow(R"(
        Column {
            width: 300
            PaneListStrip { objectName: "bare"; title: "On this computer"; trailing: "" }
            PaneListStrip { objectName: "counted"; title: "On this computer"; trailing: "2 connected" }
        }
    )");
    const desktoptests::Screen screen = desktoptests::capture(*window, "pane-list-strips");
    // The bare strip adds one string and the counted strip two, so an empty trailing text leaves
    // no entry at all.
    EXPECT_EQ(screen.texts, (QStringList{"ON THIS COMPUTER", "ON THIS COMPUTER", "2 connected"}));
    QQuickItem* counted = desktoptests::item(*window, "counted");
    QQuickItem* trailing = counted->findChild<QQuickItem*>("stripTrailing");
    // The trailing text is held by its right edge, 10 short of the strip's. Its width depends on
    // the font and may be fractional, hence the floating-point comparison.
    EXPECT_DOUBLE_EQ(trailing->x() + trailing->width(), counted->width() - 10);
    // Capitals are applied only for display; the property keeps the title as its owner wrote it.
    EXPECT_EQ(desktoptests::item(*window, "bare")->property("title").toString(), "On this computer");
}

// The list keeps its 300 while the detail has 420 beside it; narrower, the list gives way first, down to 220.
TEST(PaneSplit, TheListKeepsItsWidthWhileThePageHasRoomAndTheDetailTakesTheRest) {
    const auto window = panetests::fixtureWindow(R"(
        PaneSplit {
            objectName: "split"
            anchors.fill: parent
            rows: PaneList {
                header: Text { objectName: "listHeader"; text: "Every assistant"; wrapMode: Text.Wrap }
                PaneListStrip { title: "Ways in" }
            }
            detail: PaneDetail {
                Rectangle { objectName: "page"; width: 100; height: 40 }
            }
        }
    )",
                                                 1040, 600);
    QQuickItem* list = desktoptests::item(*window, "paneListColumn");
    QQuickItem* detail = desktoptests::item(*window, "paneDetailColumn");
    struct Case {
        int width;
        qreal list;
    };
    // The widths sit on the turning points. 721 is 300 + 1 + 420, the narrowest window with a full
    // list; 700 leaves 700 - 1 - 420 = 279; 641 is 220 + 1 + 420, where the list reaches its
    // minimum. At 500 the list stays at 220 and the detail drops below 420, to 279.
    for (const Case c : {Case{1040, 300}, Case{721, 300}, Case{700, 279}, Case{641, 220}, Case{500, 220}}) {
        window->setWidth(c.width);
        // Lets the resize reach the QML bindings before any geometry is read; without it the old
        // widths could be compared.
        QCoreApplication::processEvents();
        SCOPED_TRACE(c.width);
        EXPECT_EQ(list->width(), c.list);
        // The extra 1 is the gap between the two columns, so the list, the gap and the detail add
        // up to the window's width exactly.
        EXPECT_EQ(detail->x(), c.list + 1);
        EXPECT_EQ(detail->width(), c.width - c.list - 1);
    }
    // The loop ends at 500, where the list is only 220 wide. The header width checked below needs
    // the full 300.
    window->setWidth(1040);
    QCoreApplication::processEvents();
    // The header sits 12 in and 10 down; the page 22 from the detail column's corner.
    EXPECT_EQ(desktoptests::item(*window, "listHeader")->mapToItem(list, QPointF(0, 0)), QPointF(12, 10));
    // 300 less 12 on each side. The text is shorter than that, so this is the width given to the
    // header, not the one its words need.
    EXPECT_EQ(desktoptests::item(*window, "listHeader")->width(), 276);
    EXPECT_EQ(desktoptests::item(*window, "page")->mapToItem(detail, QPointF(0, 0)), QPointF(22, 22));
}

TEST(ListSearchField, TheClearButtonShowsWhileTheQueryHoldsAnythingAndEmptiesIt) {
    // The owner's string feeds query, and onEdited writes each edit back to it, so a test can
    // change either end and look at the other.
    const auto window = panetests::fixtureWindow(R"(
        property string owned: ""
        ListSearchField {
            objectName: "search"
            width: 260
            prompt: "Search assistants"
            query: owned
            onEdited: (text) => owned = text
        }
    )");
    QQuickItem* clear = desktoptests::item(*window, "clearSearch");
    QQuickItem* field = desktoptests::item(*window, "searchText");
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(field->property("placeholderText").toString(), "Search assistants");

    field->forceActiveFocus();
    // A space is the strictest input for this rule: a field that trimmed its query would report
    // nothing and keep the button hidden.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(window->property("owned").toString(), " ") << "a single space counts";
    EXPECT_TRUE(clear->isVisible());

    desktoptests::click(*window, *clear);
    // Both ends are checked, because clearing only the visible text would leave the owner
    // filtering by the old query.
    EXPECT_EQ(window->property("owned").toString(), "");
    EXPECT_EQ(field->property("text").toString(), "");
    EXPECT_FALSE(clear->isVisible());

    // The owner's own change reaches the field.
    window->setProperty("owned", "zed");
    // Coming after typing and clearing, this also shows that edits in the field do not cut its
    // link to query.
    EXPECT_EQ(field->property("text").toString(), "zed");
    EXPECT_TRUE(clear->isVisible());
}

TEST(StatCell, PlainValuesAreInkAndTheCellReadsAsOnePhrase) {
    const auto window = panetests::fixtureWindow(R"(
        Row {
            StatCell { objectName: "plain"; value: "12"; label: "tools"; tone: RowStates.Plain }
            StatCell { objectName: "attention"; value: "3"; label: "make changes"; tone: RowStates.Alert }
            StatCell { objectName: "positive"; value: "None"; label: "setup needed"; tone: RowStates.Positive }
        }
    )");
    // Each row pairs a cell with the palette role its tone must give and the phrase to be read, so
    // Plain goes with ink, Alert with attention and Positive with positive.
    const struct {
        const char* cell;
        const char* role;
        const char* phrase;
    } cases[] = {{"plain", "ink", "12 tools"},
                 {"attention", "attention", "3 make changes"},
                 {"positive", "positive", "None setup needed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        QQuickItem* cell = desktoptests::item(*window, c.cell);
        // The expected colour is looked up in the palette at run time, so a change of shade there
        // does not break this test, but a change of role does.
        EXPECT_EQ(cell->findChild<QQuickItem*>("statValue")->property("color").value<QColor>(),
                  panetests::role(c.role));
        ASSERT_NE(panetests::accessible(cell), nullptr);
        // The name is the value, a space and the label: "12" and "tools" give "12 tools", so a
        // number is not read without its meaning.
        EXPECT_EQ(panetests::accessible(cell)->property("name").toString(), c.phrase);
        // A lower bound only: short values still get 92, and longer ones may widen the cell.
        EXPECT_GE(cell->width(), 92);
    }
}

TEST(CardHeaderAndDetailSection, CardTitlesShowInCapitalsAndSectionTitlesInTheirOwnCase) {
    const auto window = panetests::fixtureWindow(R"(
        Column {
            width: 400
            CardHeader {
                objectName: "card"
                title: "using it right now"
                trailing: Text { objectName: "cardTrailing"; text: "always on" }
            }
            DetailSection {
                title: "What Set up does"
                Text { objectName: "sectionRow"; text: "Writes the file." }
            }
        }
    )");
    const desktoptests::Screen screen = desktoptests::capture(*window, "card-header-and-section");
    // Only the card's title changes case; "always on" is the caller's own item and appears as
    // given.
    EXPECT_EQ(screen.texts,
              (QStringList{"USING IT RIGHT NOW", "always on", "What Set up does", "Writes the file."}));
    EXPECT_EQ(desktoptests::item(*window, "card")->property("title").toString(), "using it right now");
    QQuickItem* card = desktoptests::item(*window, "card");
    QQuickItem* trailing = desktoptests::item(*window, "cardTrailing");
    // The right edge is what is fixed, 15 in from the card's, whatever width the font gives the
    // text.
    EXPECT_DOUBLE_EQ(trailing->x() + trailing->width(), card->width() - 15);
}

TEST(PledgeNote, ShowsItsTextAndGrowsWithIt) {
    const auto window = panetests::fixtureWindow(R"(
        Column {
            width: 420
            spacing: 10
            PledgeNote {
                objectName: "privacy"
                text: "Quorvel reads your apps on this computer and hands each answer straight to the "
                    + "assistant you connected: there is no account and no cloud copy of your mail, messages "
                    + "or files, and this copy of Quorvel itself contacts nothing on the internet."
            }
            PledgeNote { objectName: "short"; text: "Always on." }
        }
    )");
    const desktoptests::Screen screen = desktoptests::capture(*window, "pledge-notes");
    // Stops here on a wrong count, since the next check indexes the list.
    ASSERT_EQ(screen.texts.size(), 2);
    // The pieces are split at other points than in the fixture, but both join into the same
    // string, so any dropped or shortened part shows up.
    EXPECT_EQ(screen.texts[0],
              "Quorvel reads your apps on this computer and hands each answer straight to the "
              "assistant you connected: there is no account and no cloud copy of your mail, "
              "messages or files, and this copy of Quorvel itself contacts nothing on the "
              "internet.");
    QQuickItem* privacy = desktoptests::item(*window, "privacy");
    QQuickItem* brief = desktoptests::item(*window, "short");
    // The one-line note serves as the measure, so the check does not depend on a font's line
    // height.
    EXPECT_GT(privacy->height(), 2 * brief->height()) << "a long note wraps instead of being cut";
    for (QQuickItem* note : {privacy, brief}) {
        QQuickItem* dot = note->findChild<QQuickItem*>("pledgeDot");
        QQuickItem* text = note->findChild<QQuickItem*>("pledgeText");
        // Tested on a tall and a short note, the same offset of 5 rules out a dot centred on the
        // whole text.
        EXPECT_EQ(dot->y(), text->y() + 5) << "the dot stays beside the first line";
        EXPECT_FALSE(text->property("truncated").toBool());
    }
}

} // namespace
} // namespace quorvel
