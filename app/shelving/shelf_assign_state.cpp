/*
 * Holds the editable plan of which pieces hang on which shelf, and applies automatic and manual
 * changes to it. initShelfAssignDialog() has to run first: it copies the starting plan, indexes
 * the occupied positions and pages a first batch of them into the plan as slots. Edits change the
 * items in m_plan, then computeUnassigned() derives m_unplaced from it and trims the selection to
 * match. Lines loaded for a position come in through storeOccupancy() and reach the slots in
 * attachOccupancy(). At the end checkRuleConstraint() and buildAssignResult() read the plan.
 */
#include "shelving/shelf_assign_state.h"

#include "core/debug_console.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"

#include <algorithm>

namespace {

// One shared object stands for "no such line". Callers of lineMap() recognise it by its address,
// so this must keep returning the same instance.
const Json &emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

// A rule's "style" or "stuff" limits the lines only when it is a text that is not empty.
std::optional<QString> limitOf(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

ShelfAssignDialogState::ShelfAssignDialogState(ShelfAssignInputs inputs) : m_inputs(std::move(inputs))
{
    // Anything that is not an array becomes an empty one, so the loops and size checks below can
    // rely on arrays. This has to come before m_taken is built from occupiedShelves.
    if (!m_inputs.orderLines.is_array())
        m_inputs.orderLines = Json::array();
    if (!m_inputs.occupiedShelves.is_array())
        m_inputs.occupiedShelves = Json::array();
    if (!m_inputs.shelfRules.is_array())
        m_inputs.shelfRules = Json::array();
    m_taken = TakenNumbers::fromOccupiedShelves(m_inputs.occupiedShelves);
    for (const Json &line : m_inputs.orderLines)
        m_ownLineIds << textAt(line, "id");
}

QList<int> ShelfAssignDialogState::initShelfAssignDialog()
{
    m_enabledRules = Json::array();
    // Only a literal false turns a rule off. m_chosenRuleIndex counts within this filtered list,
    // not within shelfRules.
    for (const Json &rule : m_inputs.shelfRules)
        if (valueAt(rule, "enabled") != Json(false))
            m_enabledRules.push_back(rule);
    debugConsole(QStringLiteral("0xSHELF_RULES_DIALOG: %1 rules (from %2 total)")
                     .arg(m_enabledRules.size())
                     .arg(m_inputs.shelfRules.size()));
    m_plan.clear();
    if (m_inputs.initialPlan) {
        // The copy drops the occupancy it came with; attachOccupancy() fills it in again from the
        // current inputs.
        for (ShelfAllocationEntry entry : *m_inputs.initialPlan) {
            entry.occupiedCount = 0;
            entry.occupiedLines.clear();
            m_plan.push_back(entry);
        }
    }
    // Must run while the plan holds just the starting pieces, because it subtracts them from the
    // server counts.
    indexOccupiedPositions();
    // Occupied positions that the plan already uses join the grid first. nextGridPage() then
    // passes over them, yet they are still among the positions answered for loading.
    for (const ShelfAllocationEntry &slot : std::as_const(m_plan))
        if (!slot.isRuleSlot() && m_serverCounts.contains(slot.number))
            m_gridNumbers.insert(slot.number);
    nextGridPage();
    addPlanNumbersToGrid();
    computeUnassigned();
    // A QSet has no order, so the answer is sorted to load positions from the lowest number up.
    QList<int> positions(m_gridNumbers.cbegin(), m_gridNumbers.cend());
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Builds the occupied positions in ascending order, which the page cursor walks, and the share of
// each count that is not from this plan. Later edits do not change that share, since it is taken
// once from the plan as it stands here.
void ShelfAssignDialogState::indexOccupiedPositions()
{
    m_serverCounts.clear();
    for (const Json &entry : m_inputs.occupiedShelves) {
        const int position = intAt(entry, "position", 0);
        // Entries without a usable position are left out. If a position occurs twice, the later
        // count replaces the earlier one.
        if (position < 1)
            continue;
        m_serverCounts[position] = intAt(entry, "item_count", 0);
    }
    m_occupiedPositions.assign(m_serverCounts.keyBegin(), m_serverCounts.keyEnd());
    std::sort(m_occupiedPositions.begin(), m_occupiedPositions.end());
    QHash<int, int> planCount;
    for (const ShelfAllocationEntry &slot : std::as_const(m_plan))
        if (!slot.isRuleSlot())
            planCount[slot.number] = slot.pieces();
    m_othersCounts.clear();
    for (auto it = m_serverCounts.cbegin(); it != m_serverCounts.cend(); ++it) {
        const int own = planCount.value(it.key(), 0);
        // With 5 items on the server and 2 in the plan, 3 belong to others. With 1 on the server
        // and 2 in the plan the result is 0, not a negative count.
        m_othersCounts[it.key()] = it.value() > own ? it.value() - own : 0;
    }
}

// Rewrites the occupancy of numbered slots from the index and the loaded lines. It can be repeated
// at will, because it replaces the old values instead of adding to them.
void ShelfAssignDialogState::attachOccupancy()
{
    for (ShelfAllocationEntry &slot : m_plan) {
        if (slot.isRuleSlot())
            continue;
        slot.occupiedCount = m_othersCounts.value(slot.number, 0);
        slot.occupiedLines.clear();
        const auto it = m_occupancy.constFind(slot.number);
        // Nothing loaded for this position yet: the slot shows a count but no lines.
        if (it == m_occupancy.cend())
            continue;
        for (const OccupiedLine &line : it->lines)
            if (!m_ownLineIds.contains(line.lineId))
                slot.occupiedLines.push_back(line);
    }
}

// Recomputes what is left from the whole plan instead of adjusting counters, so it must follow
// each change to slot items. A line of 3 pieces with 2 on one shelf keeps 1; a line with nothing
// left has no entry, which unplacedOf() reads as 0.
void ShelfAssignDialogState::computeUnassigned()
{
    QHash<QString, int> placed;
    for (const ShelfAllocationEntry &slot : std::as_const(m_plan))
        for (const ShelfAllocationItem &item : slot.items)
            placed[item.lineId] += item.quantity;
    m_unplaced.clear();
    for (const Json &line : m_inputs.orderLines) {
        const QString id = textAt(line, "id");
        const int left = linePieces(line) - placed.value(id, 0);
        if (left > 0)
            m_unplaced[id] = left;
    }
    // A line with nothing left to place drops out of the selection. This is how ticks vanish after
    // the last piece is hung.
    m_selected.erase(std::remove_if(m_selected.begin(), m_selected.end(),
                                    [this](const QString &id) { return m_unplaced.value(id, 0) < 1; }),
                     m_selected.end());
}

// Takes up to 20 occupied positions that are not in the grid yet. Skipped positions move the
// cursor but do not count towards the 20, so the batch can be empty even though the cursor reached
// the end.
QList<int> ShelfAssignDialogState::nextGridPage()
{
    QList<int> batch;
    while (m_pageCursor < int(m_occupiedPositions.size()) && batch.size() < 20) {
        const int position = m_occupiedPositions[size_t(m_pageCursor)];
        ++m_pageCursor;
        if (m_gridNumbers.contains(position))
            continue;
        m_gridNumbers.insert(position);
        batch << position;
    }
    return batch;
}

// Works from the grid towards the plan: a grid number without a numbered slot gets an empty one.
// With grid numbers 5, 8 and 12 and a slot for 8, it adds 5 and 12.
void ShelfAssignDialogState::addPlanNumbersToGrid()
{
    QSet<int> numbers;
    for (const ShelfAllocationEntry &slot : std::as_const(m_plan))
        if (!slot.isRuleSlot())
            numbers.insert(slot.number);
    QList<int> missing;
    for (int number : std::as_const(m_gridNumbers))
        if (!numbers.contains(number))
            missing << number;
    std::sort(missing.begin(), missing.end());
    for (int number : std::as_const(missing)) {
        ShelfAllocationEntry slot;
        slot.number = number;
        m_plan.push_back(slot);
    }
    sortPlan();
    // Comes last so that the slots just added get their occupancy too.
    attachOccupancy();
}

QList<int> ShelfAssignDialogState::loadNextGridPage()
{
    if (m_pageCursor >= int(m_occupiedPositions.size()))
        return {};
    const QList<int> batch = nextGridPage();
    if (!batch.isEmpty())
        addPlanNumbersToGrid();
    return batch;
}

// A search shows only the shelves near its number, so paging pauses until the focus is cleared.
bool ShelfAssignDialogState::hasMoreToLoad() const
{
    return !m_searchFocus && m_pageCursor < int(m_occupiedPositions.size());
}

QList<int> ShelfAssignDialogState::positionsToLoad(const QList<int> &positions) const
{
    QList<int> kept;
    for (int position : positions)
        if (!m_occupancy.contains(position))
            kept << position;
    return kept;
}

// Only stores the lines. The slots show them after the next attachOccupancy(), which the caller
// has to trigger.
void ShelfAssignDialogState::storeOccupancy(const ShelfOccupancy &occupancy)
{
    m_occupancy.insert(occupancy.position, occupancy);
}

std::optional<QString> ShelfAssignDialogState::boundMessage(int unplacedPieces)
{
    if (unplacedPieces <= 0)
        return std::nullopt;
    return QStringLiteral("货架号最大为 9999，还有 %1 件未分配").arg(unplacedPieces);
}

// Replaces the whole plan, manual edits and rule slots included, with a computed one. The grid
// numbers survive, so the occupied shelves paged in so far come back as empty slots.
std::optional<QString> ShelfAssignDialogState::resetAssignPlan()
{
    m_plan.clear();
    m_unplaced.clear();
    const AutoPlan plan = m_inputs.contiguous ? planContiguous(m_inputs.orderLines, m_taken)
                                              : planNextFree(m_inputs.orderLines, m_taken);
    m_plan = plan.assignedSlots;
    addPlanNumbersToGrid();
    computeUnassigned();
    return boundMessage(plan.unplacedPieces);
}

std::optional<QString> ShelfAssignDialogState::autoArrangeAll()
{
    auto message = resetAssignPlan();
    m_selected.clear();
    m_targetNumber.reset();
    m_targetRuleId.reset();
    m_searchFocus.reset();
    return message;
}

// Hangs each unplaced piece of the ticked lines on a shelf of its own, at the lowest free numbers.
// With 1 and 2 taken and 4 in the plan, a line of 3 pieces goes to 3, 5 and 6.
std::optional<QString> ShelfAssignDialogState::autoAssignSelected()
{
    QStringList ids;
    for (const QString &id : std::as_const(m_selected))
        if (unplacedOf(id) > 0)
            ids << id;
    if (ids.isEmpty())
        return QStringLiteral("请先在左侧勾选要自动上架的衣物");
    // Empty slots count as used as well, so a shelf that is merely listed is passed over.
    QSet<int> used = usedNumbers();
    // The cursor is shared by all the lines: numbers below it have been ruled out or filled, so no
    // line needs to start again from 1.
    int cursor = 1;
    int left = 0;
    for (const QString &id : std::as_const(ids)) {
        const int n = unplacedOf(id);
        const Json &line = lineMap(id);
        for (int piece = 0; piece < n; ++piece) {
            while (cursor <= kMaxShelfPosition && (m_taken.contains(cursor) || used.contains(cursor)))
                ++cursor;
            if (cursor > kMaxShelfPosition) {
                // Counts this piece and the rest of the line: if the third of 5 pieces finds no
                // shelf, 3 are left. The cursor stays beyond the range, so the lines that follow
                // add their full remainder.
                left += n - piece;
                break;
            }
            ShelfAllocationEntry slot;
            slot.number = cursor;
            slot.items.push_back(ShelfAllocationItem{id, lineProductName(line), 1});
            m_plan.push_back(slot);
            used.insert(cursor);
            ++cursor;
        }
    }
    sortPlan();
    computeUnassigned();
    return boundMessage(left);
}

void ShelfAssignDialogState::toggleLineSelection(const QString &id)
{
    if (m_selected.contains(id)) {
        m_selected.removeAll(id);
        return;
    }
    // A line that is fully placed is taken off its shelves before it is ticked, otherwise there
    // would be nothing to place. A partly placed line keeps the pieces it has hung.
    if (unplacedOf(id) < 1)
        releaseLine(id);
    m_selected << id;
}

void ShelfAssignDialogState::toggleSelectAll()
{
    // With everything ticked the call clears the selection. Otherwise it ticks the remaining
    // lines, releasing those that are fully placed, as a single tick does.
    if (allTicked()) {
        m_selected.clear();
        return;
    }
    for (const QString &id : std::as_const(m_ownLineIds))
        if (!m_selected.contains(id) && unplacedOf(id) < 1)
            releaseLine(id);
    for (const QString &id : std::as_const(m_ownLineIds))
        if (!m_selected.contains(id))
            m_selected << id;
}

void ShelfAssignDialogState::clearSelection()
{
    m_selected.clear();
}

// Takes all pieces of the line off every slot, rule slots included. The emptied slots stay in the
// plan.
void ShelfAssignDialogState::releaseLine(const QString &id)
{
    for (ShelfAllocationEntry &slot : m_plan)
        slot.items.erase(std::remove_if(slot.items.begin(), slot.items.end(),
                                        [&id](const ShelfAllocationItem &item) { return item.lineId == id; }),
                         slot.items.end());
    computeUnassigned();
}

bool ShelfAssignDialogState::isTarget(const ShelfAllocationEntry &slot) const
{
    if (slot.isRuleSlot())
        return m_targetRuleId && *m_targetRuleId == *slot.ruleId;
    return m_targetNumber && *m_targetNumber == slot.number;
}

// At most one target is set, either a number or a rule, so choosing one kind clears the other.
// Choosing the current target again clears it.
void ShelfAssignDialogState::chooseTarget(const ShelfAllocationEntry &slot)
{
    if (isTarget(slot)) {
        if (slot.isRuleSlot())
            m_targetRuleId.reset();
        else
            m_targetNumber.reset();
        return;
    }
    if (slot.isRuleSlot()) {
        m_targetRuleId = slot.ruleId;
        m_targetNumber.reset();
    } else {
        m_targetNumber = slot.number;
        m_targetRuleId.reset();
    }
}

void ShelfAssignDialogState::chooseRuleTile(int index)
{
    if (index < 0 || index >= int(m_enabledRules.size()))
        return;
    // Choosing the same tile twice removes the choice.
    m_chosenRuleIndex = (m_chosenRuleIndex == index) ? std::nullopt : std::optional<int>(index);
    const Json &rule = m_enabledRules[size_t(index)];
    // A rule with auto_assign false hands out no numbers, so it needs a slot of its own to hang
    // pieces on.
    if (valueAt(rule, "auto_assign") == Json(false))
        ensureRuleSlot(rule);
}

void ShelfAssignDialogState::ensureRuleSlot(const Json &rule)
{
    const auto id = optionalTextAt(rule, "id");
    // Slots of rules are found by rule id, so a rule without one cannot have a slot.
    if (!id)
        return;
    for (const ShelfAllocationEntry &slot : std::as_const(m_plan))
        if (slot.ruleId == id)
            return;
    QString name = textAt(rule, "short_name").trimmed();
    if (name.isEmpty())
        name = textAt(rule, "name");
    ShelfAllocationEntry slot;
    slot.ruleId = id;
    slot.ruleName = name;
    m_plan.push_back(slot);
    sortPlan();
}

// Answers whether the rule suits at least one ticked line, not all of them. With lines of style A
// and B ticked, a rule limited to A is compatible; checkRuleConstraint() later refuses a B piece
// that was hung there.
bool ShelfAssignDialogState::isRuleCompatible(const Json &rule) const
{
    const auto style = limitOf(optionalTextAt(rule, "style"));
    const auto stuff = limitOf(optionalTextAt(rule, "stuff"));
    if ((!style && !stuff) || m_selected.isEmpty())
        return true;
    for (const QString &id : m_selected) {
        const Json &line = lineMap(id);
        // A ticked id without an order line tells nothing about style or stuff, so it neither
        // matches nor refuses.
        if (&line == &emptyMap())
            continue;
        if (style && optionalTextAt(line, "style") != style)
            continue;
        if (stuff && optionalTextAt(line, "stuff") != stuff)
            continue;
        return true;
    }
    return false;
}

// Hangs one piece of each ticked line per call, not the whole quantity. A line with 3 unplaced
// pieces stays ticked after the first call with 2 left and loses its tick after the third; the
// target stays set throughout.
std::optional<QString> ShelfAssignDialogState::assignSelectedToTarget()
{
    if (m_selected.isEmpty())
        return QStringLiteral("请先在左侧勾选要挂上的衣物");
    int target = -1;
    if (!m_targetRuleId) {
        if (!m_targetNumber)
            return QStringLiteral("请先在右侧选择目标格架或规则");
        for (int i = 0; i < m_plan.size() && target < 0; ++i)
            if (!m_plan[i].isRuleSlot() && m_plan[i].number == *m_targetNumber)
                target = i;
        if (target < 0)
            return QStringLiteral("所选格架不存在");
    } else {
        for (int i = 0; i < m_plan.size() && target < 0; ++i)
            if (m_plan[i].ruleId == m_targetRuleId)
                target = i;
        if (target < 0)
            return QStringLiteral("所选规则挂架不存在");
    }
    // This reference holds only while m_plan itself neither grows nor shrinks; the loop below
    // changes just the slot's items.
    ShelfAllocationEntry &slot = m_plan[target];
    bool moved = false;
    const QStringList ticked = m_selected;
    for (const QString &id : ticked) {
        if (unplacedOf(id) < 1)
            continue;
        // A line appears once per slot: a further piece raises the quantity of its item.
        auto it = std::find_if(slot.items.begin(), slot.items.end(),
                               [&id](const ShelfAllocationItem &item) { return item.lineId == id; });
        if (it != slot.items.end())
            it->quantity += 1;
        else
            slot.items.push_back(ShelfAllocationItem{id, lineProductName(lineMap(id)), 1});
        moved = true;
    }
    if (moved)
        computeUnassigned();
    return std::nullopt;
}

// Finds a slot by rule id or by number, not by address, so callers may pass a copy or an element
// of an older plan. Answers -1 when it is gone.
int ShelfAssignDialogState::findSlot(const ShelfAllocationEntry &slot) const
{
    for (int i = 0; i < m_plan.size(); ++i) {
        if (slot.isRuleSlot() ? m_plan[i].ruleId == slot.ruleId
                              : (!m_plan[i].isRuleSlot() && m_plan[i].number == slot.number))
            return i;
    }
    return -1;
}

void ShelfAssignDialogState::removeOnePiece(const ShelfAllocationEntry &slot, int itemIndex)
{
    const int index = findSlot(slot);
    if (index < 0 || itemIndex < 0 || itemIndex >= m_plan[index].items.size())
        return;
    ShelfAllocationItem &item = m_plan[index].items[itemIndex];
    item.quantity -= 1;
    // An item never stays with a quantity of 0; its slot remains even when this was the last item.
    if (item.quantity <= 0)
        m_plan[index].items.removeAt(itemIndex);
    computeUnassigned();
}

void ShelfAssignDialogState::deleteEmptySlot(const ShelfAllocationEntry &slot)
{
    const int index = findSlot(slot);
    if (index < 0)
        return;
    // Keeps the removed slot as a value, because the argument may refer to an element of m_plan
    // and must not be read after the removal. Any pieces on it become unplaced again through
    // computeUnassigned().
    const ShelfAllocationEntry removed = m_plan.takeAt(index);
    // A target must not outlive its slot, or the next placement would find no shelf.
    if (!removed.isRuleSlot() && m_targetNumber == removed.number)
        m_targetNumber.reset();
    if (removed.isRuleSlot() && m_targetRuleId == removed.ruleId)
        m_targetRuleId.reset();
    computeUnassigned();
}

// Empties the slots but keeps them listed, so the shelves remain available for manual placement.
void ShelfAssignDialogState::clearAllPieces()
{
    for (ShelfAllocationEntry &slot : m_plan)
        slot.items.clear();
    m_selected.clear();
    m_targetNumber.reset();
    m_targetRuleId.reset();
    computeUnassigned();
}

// Centres the list on a number and makes sure it and its neighbours have slots. Blank text ends
// the search; toLoad is written only when the number is accepted.
std::optional<QString> ShelfAssignDialogState::addShelfByNumber(const QString &searchText, QList<int> *toLoad)
{
    const QString text = searchText.trimmed();
    if (text.isEmpty()) {
        m_searchFocus.reset();
        return std::nullopt;
    }
    const auto parsed = parseWholeText(text);
    // Positions end at 9999: a larger number is no shelf, and the neighbours stop there too.
    if (!parsed || *parsed < 1 || *parsed > kMaxShelfPosition)
        return QStringLiteral("请输入有效的货架号");
    // The range check above makes this narrowing to int lossless.
    const int n = int(*parsed);
    QSet<int> existing;
    for (const ShelfAllocationEntry &slot : std::as_const(m_plan))
        if (!slot.isRuleSlot())
            existing.insert(slot.number);
    QList<int> occupiedInRange;
    // Three numbers to each side, cut at the ends: 2 gives 1 to 5, and 9999 gives 9996 to 9999.
    // visibleSlots() uses the same distance, so the two have to change together.
    for (int number = std::max(n - 3, 1); number <= std::min(n + 3, kMaxShelfPosition); ++number) {
        if (!existing.contains(number)) {
            ShelfAllocationEntry slot;
            slot.number = number;
            m_plan.push_back(slot);
        }
        if (m_serverCounts.contains(number)) {
            // Marks the position as shown, so that paging does not hand it out a second time.
            m_gridNumbers.insert(number);
            occupiedInRange << number;
        }
    }
    // Also sorts the slots added above and attaches their occupancy, hence it runs even if the
    // grid gained nothing.
    addPlanNumbersToGrid();
    m_searchFocus = n;
    if (toLoad)
        *toLoad = occupiedInRange;
    return std::nullopt;
}

std::optional<QString> ShelfAssignDialogState::addNextFreeShelf()
{
    std::optional<int> start;
    std::optional<int> end;
    // A chosen rule narrows the search to its range; a missing bound leaves that side open.
    if (m_chosenRuleIndex && *m_chosenRuleIndex < int(m_enabledRules.size())) {
        const Json &rule = m_enabledRules[size_t(*m_chosenRuleIndex)];
        if (fieldAt(rule, "position_start"))
            start = intAt(rule, "position_start");
        if (fieldAt(rule, "position_end"))
            end = intAt(rule, "position_end");
    }
    const int a = nextFreeNumber(end, start, m_searchFocus);
    // nextFreeNumber() reports an exhausted range through a number beyond it, so the result must
    // be checked before it is used.
    if (end && a > *end)
        return QStringLiteral("该规则范围内已无空余格架");
    if (a > kMaxShelfPosition)
        return QStringLiteral("1-9999 号已无空余格架");
    ShelfAllocationEntry slot;
    slot.number = a;
    m_plan.push_back(slot);
    sortPlan();
    return std::nullopt;
}

// Searches upwards from the focus if there is one, else from the start of the range, else from 1.
// With a range of 10 to 12 fully in use it answers 13, which the caller has to recognise as none
// free.
int ShelfAssignDialogState::nextFreeNumber(std::optional<int> end, std::optional<int> start,
                                           std::optional<int> focus) const
{
    const QSet<int> used = usedNumbers();
    int candidate = focus ? *focus : (start ? *start : 1);
    candidate = std::max(candidate, 1);
    const int last = std::min(end ? *end : kMaxShelfPosition, kMaxShelfPosition);
    while (true) {
        if (!m_taken.contains(candidate) && !used.contains(candidate))
            return candidate;
        // Ends the search even when the numbers beyond the range are in use as well.
        if (candidate > last)
            return candidate;
        ++candidate;
    }
}

// Takes the pieces of the ticked lines off every slot, then clears selection and target. The slots
// themselves stay.
void ShelfAssignDialogState::removeLinesFromPlan()
{
    const QStringList ids = m_selected;
    for (ShelfAllocationEntry &slot : m_plan)
        slot.items.erase(std::remove_if(slot.items.begin(), slot.items.end(),
                                        [&ids](const ShelfAllocationItem &item) { return ids.contains(item.lineId); }),
                         slot.items.end());
    m_selected.clear();
    m_targetNumber.reset();
    m_targetRuleId.reset();
    computeUnassigned();
}

QString ShelfAssignDialogState::ruleLabel(const Json &rule)
{
    const QString shortName = textAt(rule, "short_name").trimmed();
    if (!shortName.isEmpty())
        return shortName;
    return textAt(rule, "name");
}

// Compares the pieces on rule slots with the style and stuff limits of their rule and answers the
// first conflict, style before stuff. Numbered slots are not checked. buildAssignResult() does not
// call this, so the caller has to ask before taking the result.
std::optional<QString> ShelfAssignDialogState::checkRuleConstraint() const
{
    for (const ShelfAllocationEntry &slot : m_plan) {
        if (!slot.isRuleSlot() || slot.items.isEmpty())
            continue;
        const Json *rule = nullptr;
        for (const Json &candidate : m_enabledRules)
            if (optionalTextAt(candidate, "id") == slot.ruleId) {
                rule = &candidate;
                break;
            }
        // A slot whose rule is not among the enabled ones has no limits to check against.
        if (!rule)
            continue;
        const auto style = limitOf(optionalTextAt(*rule, "style"));
        const auto stuff = limitOf(optionalTextAt(*rule, "stuff"));
        if (!style && !stuff)
            continue;
        for (const ShelfAllocationItem &item : slot.items) {
            const Json &line = lineMap(item.lineId);
            if (&line == &emptyMap())
                continue;
            if (style && optionalTextAt(line, "style") != style)
                return QStringLiteral("规则「") + ruleLabel(*rule) + QStringLiteral("」限制大类为「") + *style +
                       QStringLiteral("」，不能挂「") + item.productName + QStringLiteral("」");
            if (stuff && optionalTextAt(line, "stuff") != stuff)
                return QStringLiteral("规则「") + ruleLabel(*rule) + QStringLiteral("」限制小类为「") + *stuff +
                       QStringLiteral("」，不能挂「") + item.productName + QStringLiteral("」");
        }
    }
    return std::nullopt;
}

ShelfAssignResult ShelfAssignDialogState::buildAssignResult() const
{
    ShelfAssignResult result;
    for (const ShelfAllocationEntry &slot : m_plan)
        if (!slot.items.isEmpty())
            result.assignedSlots.push_back(slot);
    return result;
}

// Lists rule slots first, then numbered ones. The pointers lead into m_plan, so they are valid
// only until the plan next changes.
QList<const ShelfAllocationEntry *> ShelfAssignDialogState::visibleSlots() const
{
    std::optional<QString> chosenRuleId;
    if (m_chosenRuleIndex && *m_chosenRuleIndex < int(m_enabledRules.size()))
        chosenRuleId = optionalTextAt(m_enabledRules[size_t(*m_chosenRuleIndex)], "id");
    QList<const ShelfAllocationEntry *> shownSlots;
    for (const ShelfAllocationEntry &slot : m_plan)
        if (slot.isRuleSlot() && (!slot.items.isEmpty() || (chosenRuleId && slot.ruleId == chosenRuleId)))
            shownSlots << &slot;
    for (const ShelfAllocationEntry &slot : m_plan) {
        if (slot.isRuleSlot())
            continue;
        if (!m_searchFocus || std::abs(slot.number - *m_searchFocus) <= 3)
            shownSlots << &slot;
    }
    return shownSlots;
}

bool ShelfAssignDialogState::readyToPlace() const
{
    return !m_selected.isEmpty() && (m_targetNumber || m_targetRuleId);
}

// Compares counts only, and an order without lines is never fully ticked.
bool ShelfAssignDialogState::allTicked() const
{
    return !m_inputs.orderLines.empty() && m_selected.size() == int(m_inputs.orderLines.size());
}

// Joins the places of a line in plan order: two pieces on 12 and one on 15 read "12号×2、15号". A
// single piece carries no count.
QString ShelfAssignDialogState::linePlacesText(const QString &lineId) const
{
    QStringList labels;
    for (const ShelfAllocationEntry &slot : m_plan) {
        for (const ShelfAllocationItem &item : slot.items) {
            if (item.lineId != lineId)
                continue;
            QString label;
            if (!slot.isRuleSlot()) {
                label = QString::number(slot.number) + QStringLiteral("号");
            } else {
                for (const Json &rule : m_enabledRules)
                    if (optionalTextAt(rule, "id") == slot.ruleId) {
                        label = ruleLabel(rule);
                        break;
                    }
                // Reached when the rule is not among the enabled ones or has no name, so the place
                // still gets a label.
                if (label.isEmpty())
                    label = QStringLiteral("规则挂架");
            }
            if (item.quantity > 1)
                label += QStringLiteral("×") + QString::number(item.quantity);
            labels << label;
        }
    }
    return labels.join(QStringLiteral("、"));
}

bool ShelfAssignDialogState::newShelfDisabled() const
{
    return m_chosenRuleIndex && *m_chosenRuleIndex < int(m_enabledRules.size()) &&
           (valueAt(m_enabledRules[size_t(*m_chosenRuleIndex)], "auto_assign") == Json(false));
}

// Scans the order lines for the id. An unknown id yields the shared empty object, whose address
// callers compare; the reference must therefore not be copied before that test.
const Json &ShelfAssignDialogState::lineMap(const QString &id) const
{
    for (const Json &line : m_inputs.orderLines)
        if (textAt(line, "id") == id)
            return line;
    return emptyMap();
}

void ShelfAssignDialogState::sortPlan()
{
    // The sort is stable, so slots with equal numbers keep their order, such as rule slots, for
    // which ensureRuleSlot() sets no number.
    std::stable_sort(m_plan.begin(), m_plan.end(),
                     [](const ShelfAllocationEntry &a, const ShelfAllocationEntry &b) { return a.number < b.number; });
}

QSet<int> ShelfAssignDialogState::usedNumbers() const
{
    QSet<int> used;
    for (const ShelfAllocationEntry &slot : m_plan)
        used.insert(slot.number);
    return used;
}
