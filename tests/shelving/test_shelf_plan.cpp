// The shelf assignment plan: the automatic plans, the occupancy bookkeeping and paging, and the
// cashier's edits, on the dialog state without a window.

#include "shelf_fixture.h"

#include "shelving/shelf_assign_state.h"
#include "shelving/shelf_plan.h"

#include <QTest>

namespace {

// Numbers go in one at a time and in list order, so a row may pass them unsorted, as the long
// taken run does by appending 1 after 4..9990.
TakenNumbers takenOf(const QList<int> &numbers)
{
    TakenNumbers taken;
    for (int n : numbers)
        taken.add(n);
    return taken;
}

// Both ends are included, so range(1, 9996) leaves exactly 9997, 9998 and 9999 free below the
// bound. A start above the end gives an empty list.
QList<int> range(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n <= to; ++n)
        numbers << n;
    return numbers;
}

// Gives each position the same item count, which is enough where only the positions matter. Tests
// that need differing or damaged entries write their JSON out.
Json occupiedList(const QList<int> &numbers, int count = 1)
{
    // Starting from an explicit array keeps an empty number list an empty array; a default Json
    // would be null.
    Json list = Json::array();
    for (int n : numbers)
        list.push_back(Json{{"position", n}, {"item_count", count}});
    return list;
}

// Drops the list of positions that initShelfAssignDialog returns. The paging test needs that list,
// so it builds its state and calls the method itself.
ShelfAssignDialogState started(ShelfAssignInputs inputs)
{
    ShelfAssignDialogState state(std::move(inputs));
    state.initShelfAssignDialog();
    return state;
}

// Rule slots are skipped because they are told apart by their rule and not by a number. The result
// points at an entry of the state's plan, so the tests look a slot up again after each edit
// instead of keeping the pointer.
const ShelfAllocationEntry *slotNumbered(const ShelfAssignDialogState &state, int number)
{
    for (const ShelfAllocationEntry &slot : state.plan())
        if (!slot.isRuleSlot() && slot.number == number)
            return &slot;
    // Several callers dereference the result directly, so they may only ask for a number the plan
    // is known to hold.
    return nullptr;
}

} // namespace

// The data table stores its number lists as QVariant values, which works by metatype. The
// declaration has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<int>)

class TestShelfPlan : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this before automaticPlans and then calls that test once for each row. The
    // contiguous column picks the planner, and unplaced is the number of pieces that found no
    // shelf.
    void automaticPlans_data()
    {
        QTest::addColumn<QList<int>>("quantities");
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<bool>("contiguous");
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<int>("unplaced");
        // Between 2 and 6 only 3, 4 and 5 are free, one short of the four pieces, so the block
        // starts after 6.
        QTest::newRow("block skips past taken numbers") << QList<int>{4} << QList<int>{2, 6} << true << QList<int>{7, 8, 9, 10} << 0;
        // The pieces of both lines are laid out as one run of three, not as a block for each line.
        QTest::newRow("block across lines") << QList<int>{2, 1} << QList<int>{1} << true << QList<int>{2, 3, 4} << 0;
        QTest::newRow("next free for each piece") << QList<int>{4} << QList<int>{1, 2, 4} << false << QList<int>{3, 5, 6, 7} << 0;
        // The first line takes 1, and the second goes on from there past the taken 2 to 3 and 4.
        QTest::newRow("next free rises through the order") << QList<int>{1, 2} << QList<int>{2} << false << QList<int>{1, 3, 4} << 0;
        // The -1 is a marker that the test turns into a missing quantity key. That line counts as
        // one piece and takes number 1, while the line with quantity 0 takes nothing.
        QTest::newRow("no quantity is one piece, zero is none") << QList<int>{-1, 0} << QList<int>{} << false << QList<int>{1} << 0;
        // A block that does not fit whole is still started: three of the five pieces take 9997 to
        // 9999 and two are reported as unplaced.
        QTest::newRow("block stops at 9999") << QList<int>{5} << range(1, 9996) << true << QList<int>{9997, 9998, 9999} << 2;
        QTest::newRow("block with every number taken") << QList<int>{5} << range(1, 9999) << true << QList<int>{} << 5;
        QTest::newRow("next free stops at 9999") << QList<int>{4} << range(1, 9997) << false << QList<int>{9998, 9999} << 2;
        // The gap at 2 and 3 holds only two of the three pieces, so the search has to cross the
        // whole run up to 9990 before it finds room.
        QTest::newRow("block after a long taken run") << QList<int>{3} << (range(4, 9990) << 1) << true << QList<int>{9991, 9992, 9993} << 0;
    }

    void automaticPlans()
    {
        QFETCH(QList<int>, quantities);
        QFETCH(QList<int>, taken);
        QFETCH(bool, contiguous);
        QFETCH(QList<int>, numbers);
        QFETCH(int, unplaced);
        Json lines = Json::array();
        for (int i = 0; i < quantities.size(); ++i) {
            // The temporary QByteArray lives until the end of this statement, so the pointer from
            // constData stays valid during the call. Line ids become "1", "2" and so on.
            Json line = orderLine(QByteArray::number(i + 1).constData(), quantities[i]);
            // Erasing the key is what makes the line one without a quantity; leaving -1 in place
            // would test a negative number instead.
            if (quantities[i] < 0)
                line.erase("quantity");
            lines.push_back(line);
        }
        // Both planners take the same arguments and return the same type, so one set of checks
        // serves the two.
        const AutoPlan plan = contiguous ? planContiguous(lines, takenOf(taken)) : planNextFree(lines, takenOf(taken));
        QCOMPARE(numbersOf(plan.assignedSlots), numbers);
        QCOMPARE(plan.unplacedPieces, unplaced);
        // Automatic plans hang one piece on each number. A line of four therefore gives four slots
        // with one item each, never one slot with quantity 4.
        for (const ShelfAllocationEntry &slot : plan.assignedSlots) {
            QCOMPARE(slot.items.size(), 1);
            QCOMPARE(slot.items[0].quantity, 1);
        }
    }

    // With 1..9997 occupied, two numbers are left for three pieces. Line a comes first and takes
    // 9998 and 9999, so the one piece of b stays unplaced and is counted in the message.
    void autoArrangeAllReplacesThePlanAndReportsTheBound()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 2), orderLine("b", 1)});
        inputs.occupiedShelves = occupiedList(range(1, 9997));
        inputs.contiguous = false;
        // Number 9998 is held by this order's own plan. The new arrangement uses it again, so the
        // old plan must be dropped before free numbers are sought.
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(0, {}), numberSlot(9998, {piece("a")})};
        ShelfAssignDialogState state = started(inputs);
        // Ticking b beforehand shows that arranging clears the ticks even when the ticked line
        // ends up without a shelf.
        state.toggleLineSelection(QStringLiteral("b"));
        const auto message = state.autoArrangeAll();
        // The message says that 9999 is the highest shelf number and that one piece is still
        // unassigned.
        QCOMPARE(message, std::optional<QString>(QStringLiteral("货架号最大为 9999，还有 1 件未分配")));
        QVERIFY(state.selectedLineIds().isEmpty());
        QCOMPARE(state.unplacedOf(QStringLiteral("b")), 1);
        QCOMPARE(slotNumbered(state, 9998)->items[0].lineId, QStringLiteral("a"));
        QCOMPARE(slotNumbered(state, 9999)->items[0].lineId, QStringLiteral("a"));
    }

    // The occupied count of a position includes this order's own pieces from the starting plan, so
    // they are subtracted to get what others have hanging there. On shelf 5 that is 3 - 2 = 1.
    void occupancyIndexAndOthersCounts()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 4)});
        // Position 0 and the entry without a position are left out of the index. A position
        // without a count stays in with count 0, and numbers given as text are read as numbers.
        inputs.occupiedShelves = Json::array({Json{{"position", 5}, {"item_count", 3}}, Json{{"position", 0}, {"item_count", 2}},
                                              Json{{"item_count", 9}}, Json{{"position", 8}}, Json{{"position", "9"}, {"item_count", "2"}}});
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(5, {piece("a", 2)})};
        ShelfAssignDialogState two = started(inputs);
        QCOMPARE(two.othersCounts().value(5), 1);
        QCOMPARE(two.othersCounts().value(8), 0);
        QCOMPARE(two.othersCounts().value(9), 2);
        // Shelf 8 is listed although its count is 0, because being occupied depends on the
        // position and not on the count.
        QCOMPARE(std::vector<int>(two.occupiedPositions()), (std::vector<int>{5, 8, 9}));
        // The slot carries the count of the others, 1, and not the 3 of the input.
        QCOMPARE(slotNumbered(two, 5)->occupiedCount, 1);
        QCOMPARE(two.unplacedOf(QStringLiteral("a")), 2);

        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(5, {piece("a", 4)})};
        ShelfAssignDialogState four = started(inputs);
        // Four own pieces against a count of 3 would give -1, so the result is held at 0.
        QCOMPARE(four.othersCounts().value(5), 0);
        QCOMPARE(four.unplacedOf(QStringLiteral("a")), 0);
    }

    // Loaded occupancy may contain lines of the order being edited. They are already shown as the
    // slot's own items, so only lines with foreign ids may appear as occupied lines.
    void occupiedLinesLeaveOutTheOrdersOwnLines()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 1)});
        inputs.occupiedShelves = occupied({{3, 2}});
        ShelfAssignDialogState state = started(inputs);
        ShelfOccupancy occupancy{3, {OccupiedLine{QStringLiteral("a"), QStringLiteral("本单"), 1, {}, {}},
                                     OccupiedLine{QStringLiteral("x"), QStringLiteral("别单"), 1, QStringLiteral("DX0001"), QStringLiteral("王女士")}}};
        // Storing keeps the loaded details in the state, and attaching copies them onto the slots,
        // so the two calls belong in this order.
        state.storeOccupancy(occupancy);
        state.attachOccupancy();
        const ShelfAllocationEntry *slot = slotNumbered(state, 3);
        QVERIFY(slot);
        QCOMPARE(slot->occupiedLines.size(), 1);
        QCOMPARE(slot->occupiedLines[0].lineId, QStringLiteral("x"));
        // Shelf 3 has stored details by now and is not asked for again; 4 has none yet.
        QCOMPARE(state.positionsToLoad({3, 4}), QList<int>{4});
    }

    // The 45 occupied positions come in pages of 20, 20 and 5. After the first page 45 - 20 = 25
    // remain.
    void pagingTwentyAtATime()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 1)});
        inputs.occupiedShelves = occupiedList(range(101, 145));
        ShelfAssignDialogState state(inputs);
        const QList<int> first = state.initShelfAssignDialog();
        QCOMPARE(first, range(101, 120));
        QVERIFY(state.hasMoreToLoad());
        QCOMPARE(state.remainingToPage(), 25);
        QCOMPARE(state.loadNextGridPage(), range(121, 140));
        QCOMPARE(state.loadNextGridPage(), range(141, 145));
        QVERIFY(!state.hasMoreToLoad());
        // Asking again after the last page is harmless and returns nothing.
        QVERIFY(state.loadNextGridPage().isEmpty());
        QCOMPARE(numbersOf(state.plan()), range(101, 145));

        // A position the starting plan already brought in is passed over without counting.
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(125, {piece("a")})};
        ShelfAssignDialogState withPlan(inputs);
        const QList<int> firstWithPlan = withPlan.initShelfAssignDialog();
        // These are the twenty positions of the first page, 101 to 120, and 125 from the starting
        // plan.
        QCOMPARE(firstWithPlan.size(), 21);
        // Leaving out 125, the page takes four numbers before it and sixteen after it, so it still
        // brings twenty new positions.
        QCOMPARE(withPlan.loadNextGridPage(), range(121, 124) + range(126, 141));
    }

    // Each placing hangs one piece of each ticked line on the target. A line stays ticked as long
    // as it has pieces left, so repeated calls hang the rest one by one.
    void placingAndTakingOut()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("A", 3), orderLine("B", 1)});
        ShelfAssignDialogState state = started(inputs);
        // Neither a line nor a target is chosen here, and the message asks for a line, so the
        // ticks are tested before the target.
        QCOMPARE(state.assignSelectedToTarget(), std::optional<QString>(QStringLiteral("请先在左侧勾选要挂上的衣物")));
        state.toggleLineSelection(QStringLiteral("A"));
        state.toggleLineSelection(QStringLiteral("B"));
        QCOMPARE(state.assignSelectedToTarget(), std::optional<QString>(QStringLiteral("请先在右侧选择目标格架或规则")));
        QVERIFY(!state.readyToPlace());
        // The shelf has to be in the plan first, because chooseTarget is given a slot of the plan.
        QCOMPARE(state.addShelfByNumber(QStringLiteral("7")), std::nullopt);
        state.chooseTarget(*slotNumbered(state, 7));
        QVERIFY(state.readyToPlace());

        QCOMPARE(state.assignSelectedToTarget(), std::nullopt);
        const ShelfAllocationEntry *seven = slotNumbered(state, 7);
        QCOMPARE(seven->items.size(), 2);
        QCOMPARE(seven->items[0].quantity, 1);
        // B had one piece and loses its tick once that hangs. A has two of three left and keeps
        // its tick.
        QCOMPARE(state.selectedLineIds(), QStringList{QStringLiteral("A")});
        QCOMPARE(state.unplacedOf(QStringLiteral("A")), 2);

        QCOMPARE(state.assignSelectedToTarget(), std::nullopt);
        // The second piece of A raises the quantity of the existing item instead of adding another
        // item to the slot.
        QCOMPARE(slotNumbered(state, 7)->items[0].quantity, 2);
        QCOMPARE(state.unplacedOf(QStringLiteral("A")), 1);
        QCOMPARE(state.linePlacesText(QStringLiteral("A")), QStringLiteral("7号×2"));

        // The second argument is the index of the item in the slot, and A stands at 0. The first
        // call lowers its quantity from 2 to 1, the second removes the item, which moves B to
        // index 0.
        state.removeOnePiece(*slotNumbered(state, 7), 0);
        QCOMPARE(slotNumbered(state, 7)->items[0].quantity, 1);
        state.removeOnePiece(*slotNumbered(state, 7), 0);
        QCOMPARE(slotNumbered(state, 7)->items.size(), 1); // only B is left
        QCOMPARE(state.unplacedOf(QStringLiteral("A")), 3);

        // The target stays chosen; a deleted target slot refuses.
        state.removeOnePiece(*slotNumbered(state, 7), 0);
        state.toggleLineSelection(QStringLiteral("B"));
        // The last removal took B off, so the slot is empty and can be deleted. Deleting it also
        // drops it as the target, or later placings would aim at a slot that no longer exists.
        state.deleteEmptySlot(*slotNumbered(state, 7));
        QVERIFY(!state.targetNumber());
        QVERIFY(!slotNumbered(state, 7));
    }

    // Ticking a fully placed line takes its pieces off all their shelves, so that they can be hung
    // elsewhere. The emptied slots stay in the plan.
    void tickingAPlacedGarmentReleasesIt()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("X", 2), orderLine("Y", 1)});
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(4, {piece("X")}), numberSlot(5, {piece("X")}), numberSlot(6, {piece("Y")})};
        ShelfAssignDialogState state = started(inputs);
        state.toggleLineSelection(QStringLiteral("X"));
        QCOMPARE(state.unplacedOf(QStringLiteral("X")), 2);
        QVERIFY(slotNumbered(state, 4)->items.isEmpty());
        QVERIFY(slotNumbered(state, 5)->items.isEmpty());

        // "全选": the fully placed Y is released too; again: all unticked.
        state.toggleSelectAll();
        QCOMPARE(state.selectedLineIds(), (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
        QVERIFY(slotNumbered(state, 6)->items.isEmpty());
        QVERIFY(state.allTicked());
        state.toggleSelectAll();
        QVERIFY(state.selectedLineIds().isEmpty());

        // Without order lines, selecting all has nothing to tick and must leave the selection
        // empty.
        ShelfAssignDialogState empty = started(ShelfAssignInputs{});
        empty.toggleSelectAll();
        QVERIFY(empty.selectedLineIds().isEmpty());
    }

    // Shelves 1 and 2 are occupied and 3 and 9 are in the plan, so the two pieces of a go to 4 and
    // 5.
    void autoAssignSelected()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 2), orderLine("b", 1)});
        inputs.occupiedShelves = occupied({{1, 1}, {2, 1}});
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(3), numberSlot(9, {piece("b")})};
        ShelfAssignDialogState state = started(inputs);
        QCOMPARE(state.autoAssignSelected(), std::optional<QString>(QStringLiteral("请先在左侧勾选要自动上架的衣物")));
        state.toggleLineSelection(QStringLiteral("a"));
        QCOMPARE(state.autoAssignSelected(), std::nullopt);
        QCOMPARE(slotNumbered(state, 4)->items[0].lineId, QStringLiteral("a"));
        QCOMPARE(slotNumbered(state, 5)->items[0].lineId, QStringLiteral("a"));
        // Slot 3 has no pieces but its number still counts as taken: automatic placing does not
        // fill slots that are already shown.
        QVERIFY(slotNumbered(state, 3)->items.isEmpty());
        QVERIFY(state.selectedLineIds().isEmpty());
    }

    // A search adds the shelf with three neighbours on each side, cut off at 1 and 9999. The later
    // steps depend on the slots that these searches leave in the plan.
    void searchAndNewShelves()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 1)});
        inputs.occupiedShelves = occupied({{1, 1}, {13, 2}});
        inputs.shelfRules = Json::array({Json{{"id", "r"}, {"name", "小区"}, {"position_start", 100}, {"position_end", 102}},
                                         Json{{"id", "open"}, {"name", "开放"}, {"position_start", 9998}}});
        ShelfAssignDialogState state = started(inputs);
        QList<int> toLoad;
        QCOMPARE(state.addShelfByNumber(QStringLiteral(" 12 "), &toLoad), std::nullopt);
        // Seven slots are added around 12, but only 13 is occupied and so needs its details
        // loaded. The spaces around the typed number are ignored.
        QCOMPARE(toLoad, QList<int>{13});
        QCOMPARE(state.searchFocus(), std::optional<int>(12));
        QList<int> visible;
        for (const ShelfAllocationEntry *slot : state.visibleSlots())
            visible << slot->number;
        QCOMPARE(visible, range(9, 15));
        QCOMPARE(state.addShelfByNumber(QStringLiteral("2")), std::nullopt);
        // Around 2 the neighbours would run from -1 to 5, and they are cut to 1..5.
        QVERIFY(slotNumbered(state, 1) && slotNumbered(state, 5));
        for (const char *bad : {"abc", "0", "-5", "10000"})
            QCOMPARE(state.addShelfByNumber(QString::fromLatin1(bad)), std::optional<QString>(QStringLiteral("请输入有效的货架号")));
        QCOMPARE(state.addShelfByNumber(QStringLiteral("9998")), std::nullopt);
        QCOMPARE(numbersOf(state.plan()).last(), 9999); // the neighbours stop at 9999
        // An empty search text is no error, unlike the texts above; it ends the search and clears
        // the focus.
        QCOMPARE(state.addShelfByNumber(QString()), std::nullopt);
        QVERIFY(!state.searchFocus());

        // "新增": the lowest number neither occupied nor in the plan (1..5, 9..15 and 9995..9999 are).
        QCOMPARE(state.addNextFreeShelf(), std::nullopt);
        QVERIFY(slotNumbered(state, 6));
        // With the first rule chosen, new shelves come from its range. 100 to 102 gives three, and
        // the fourth request is refused with the message for the rule.
        state.chooseRuleTile(0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(state.addNextFreeShelf(), std::nullopt);
        QCOMPARE(state.addNextFreeShelf(), std::optional<QString>(QStringLiteral("该规则范围内已无空余格架")));
        // A rule without an end reaches the top of the range and no further.
        state.chooseRuleTile(1);
        // The rule starts at 9998, and both 9998 and 9999 came into the plan with the search, so
        // nothing is left. Having no end of its own, it gets the general message.
        QCOMPARE(state.addNextFreeShelf(), std::optional<QString>(QStringLiteral("1-9999 号已无空余格架")));
        QVERIFY(numbersOf(state.plan()).last() <= 9999);
    }

    // The state is not initialised here, so the occupied numbers must already be known from its
    // construction.
    void newShelfWhenEveryNumberIsTaken()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 1)});
        inputs.occupiedShelves = occupiedList(range(1, 9999));
        ShelfAssignDialogState state(inputs);
        // When nothing is free the search returns 10000, one past the bound. The caller has to
        // test for that, as addNextFreeShelf does when it gives a message instead of a slot.
        QCOMPARE(state.nextFreeNumber(std::nullopt, std::nullopt, std::nullopt), 10000);
        QCOMPARE(state.addNextFreeShelf(), std::optional<QString>(QStringLiteral("1-9999 号已无空余格架")));
    }

    // A rule tile counts as compatible when nothing is ticked or at least one ticked line fits.
    // The final check is stricter and names a placed garment that does not fit.
    void ruleSlotsAndTheRuleCheck()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("p", 1, "牛仔裤", "裤子"), orderLine("c", 1, "风衣", "外套")});
        // The first rule has no enabled key and counts as enabled; only an explicit false leaves a
        // rule out. The padded short name is trimmed before it is shown.
        inputs.shelfRules = Json::array({Json{{"id", "r1"}, {"name", "外套区"}, {"short_name", "  R1 "}, {"style", "外套"}, {"auto_assign", false}},
                                         Json{{"id", "off"}, {"name", "停用"}, {"enabled", false}, {"style", "外套"}}});
        ShelfAssignDialogState state = started(inputs);
        QCOMPARE(state.enabledRules().size(), size_t(1));
        const Json rule = state.enabledRules()[0];
        QVERIFY(state.isRuleCompatible(rule));
        state.toggleLineSelection(QStringLiteral("p"));
        QVERIFY(!state.isRuleCompatible(rule));
        state.toggleLineSelection(QStringLiteral("c"));
        // The trousers still do not fit, but the coat does, and one fitting line is enough here.
        QVERIFY(state.isRuleCompatible(rule));

        state.chooseRuleTile(0); // "auto_assign" false: its rule slot appears
        QVERIFY(state.newShelfDisabled());
        QCOMPARE(state.plan().size(), 1);
        // This is a copy, so it stays usable while the calls below change the plan.
        const ShelfAllocationEntry ruleSlot = state.plan()[0];
        QCOMPARE(ruleSlot.ruleName, std::optional<QString>(QStringLiteral("R1")));
        state.chooseTarget(ruleSlot);
        // Placing does not test the rule, so the trousers go in together with the coat and are
        // refused only by checkRuleConstraint.
        QCOMPARE(state.assignSelectedToTarget(), std::nullopt);
        QCOMPARE(state.linePlacesText(QStringLiteral("p")), QStringLiteral("R1"));
        QCOMPARE(state.checkRuleConstraint(),
                 std::optional<QString>(QStringLiteral("规则「R1」限制大类为「外套」，不能挂「牛仔裤」")));

        // Lines without a style are refused the same way.
        ShelfAssignInputs bare = inputs;
        bare.orderLines = Json::array({orderLine("p", 1, "牛仔裤")});
        ShelfAllocationEntry slot;
        slot.ruleId = QStringLiteral("r1");
        slot.ruleName = QStringLiteral("R1");
        slot.items = {piece("p")};
        bare.initialPlan = QList<ShelfAllocationEntry>{slot};
        QVERIFY(started(bare).checkRuleConstraint().has_value());
        // A slot of a rule that is not enabled is not tested.
        slot.ruleId = QStringLiteral("off");
        bare.initialPlan = QList<ShelfAllocationEntry>{slot};
        // Rule "off" also asks for coats, so the trousers would be refused if the check looked at
        // disabled rules.
        QCOMPARE(started(bare).checkRuleConstraint(), std::nullopt);
    }

    // Empty slots stay in the dialog's plan but are left out of the result. Only slot 2 gets a
    // piece after the clearing, so slot 4 is missing from it.
    void resultHoldsOnlySlotsWithPieces()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 2)});
        const QList<ShelfAllocationEntry> opener{numberSlot(2), numberSlot(4, {piece("a")})};
        inputs.initialPlan = opener;
        ShelfAssignDialogState state = started(inputs);
        state.clearAllPieces();
        QVERIFY(state.buildAssignResult().assignedSlots.isEmpty());
        state.toggleLineSelection(QStringLiteral("a"));
        // Clearing the pieces keeps the slots, so the first entry is still the empty shelf 2.
        state.chooseTarget(state.plan()[0]);
        state.assignSelectedToTarget();
        const ShelfAssignResult result = state.buildAssignResult();
        QCOMPARE(result.assignedSlots.size(), 1);
        QCOMPARE(result.assignedSlots[0].number, 2);
        // The opener's plan is untouched.
        QCOMPARE(opener[1].items.size(), 1);
        QVERIFY(opener[0].items.isEmpty());
    }

    void removeLinesFromPlan()
    {
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 2), orderLine("b", 1)});
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(2, {piece("a"), piece("b")})};
        ShelfAssignDialogState state = started(inputs);
        state.toggleLineSelection(QStringLiteral("a"));
        state.chooseTarget(state.plan()[0]);
        // Takes the pieces of the ticked line off the plan, leaves b on the same shelf, and resets
        // both the ticks and the target.
        state.removeLinesFromPlan();
        QCOMPARE(state.unplacedOf(QStringLiteral("a")), 2);
        QCOMPARE(slotNumbered(state, 2)->items.size(), 1);
        QVERIFY(state.selectedLineIds().isEmpty());
        QVERIFY(!state.targetNumber());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestShelfPlan)
#include "test_shelf_plan.moc"
