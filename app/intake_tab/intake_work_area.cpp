/*
 * Stacks the add button, the group button, the line table and the totals panel in one column and
 * refreshes them from a single inputs struct. Clicks travel the other way: the handlers look up
 * their callback in the stored inputs at click time, so connections made once keep working when
 * the callbacks change. The print size is fixed when a table is built, so a change of size swaps
 * the table, while the buttons are only restyled.
 */
#include "intake_tab/intake_work_area.h"

#include "intake_tab/intake_icons.h"
#include "intake_tab/order_line_table.h"
#include "intake_tab/order_totals_panel.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QPushButton>
#include <QVBoxLayout>

IntakeWorkArea::IntakeWorkArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("intakeWorkArea"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_add = new QPushButton(QStringLiteral("添加衣物"), this);
    m_add->setObjectName(QStringLiteral("addGarments"));
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_inputs.onEditLines)
            m_inputs.onEditLines();
    });
    m_group = new QPushButton(QStringLiteral("团单收衣"), this);
    m_group->setObjectName(QStringLiteral("groupIntake"));
    m_group->setCursor(Qt::PointingHandCursor);
    m_group->setVisible(false);
    connect(m_group, &QPushButton::clicked, this, [this] {
        if (m_inputs.onGroupIntake)
            m_inputs.onGroupIntake();
    });
    m_totals = new OrderTotalsPanel(this);
    // Built for standard print to agree with the initial false of m_builtLarge; setInputs compares
    // against that flag to decide on a rebuild.
    m_table = makeTable(false);
    m_addGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_groupGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_tableGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_layout->addWidget(m_add);
    m_layout->addSpacerItem(m_addGap);
    m_layout->addWidget(m_group);
    m_layout->addSpacerItem(m_groupGap);
    m_layout->addWidget(m_table, 1);
    m_layout->addSpacerItem(m_tableGap);
    m_layout->addWidget(m_totals);
    styleButtons();
}

OrderLineTable *IntakeWorkArea::makeTable(bool large)
{
    return new OrderLineTable([this](int index) {
        if (m_inputs.onDeleteLine)
            m_inputs.onDeleteLine(index);
    }, large, this);
}

// Runs at construction and on every setInputs, so it must give the same result when repeated. It
// reads m_builtLarge and m_inputs, which therefore have to be up to date before the call.
void IntakeWorkArea::styleButtons()
{
    const bool large = m_builtLarge;
    const int height = large ? hpx(72) : 46; // the standard height is fixed, not scaled
    const int gap = hpx(large ? 4 : 12);
    const int icon = large ? rpx(34) : 20;
    auto style = [&](QPushButton *button, const QString &background, const QString &pressed, IntakeIcon glyph) {
        button->setFixedHeight(height);
        button->setIcon(intakeIconSet(glyph, icon, Qt::white));
        button->setIconSize(QSize(icon, icon));
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:%2px;"
                                             "font-size:%3px;font-weight:700;}QPushButton:pressed{background:%4;}")
                                  .arg(background)
                                  .arg(large ? 8 : 10)
                                  .arg(sppx(large ? 30 : 17))
                                  .arg(pressed));
    };
    style(m_add, QString(pal::blue700), QString(pal::blue800), IntakeIcon::add);
    style(m_group, QString(pal::orange800), QString(pal::orange900), IntakeIcon::group);
    m_addGap->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A hidden button takes no room in the layout but its spacer still would, so this gap drops to
    // 0 without a group callback and a single gap is left between the add button and the table.
    m_groupGap->changeSize(0, m_inputs.onGroupIntake ? gap : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_tableGap->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Changing a spacer's size does not tell the layout; without this call it could go on using
    // its cached sizes.
    m_layout->invalidate();
}

void IntakeWorkArea::setInputs(IntakeWorkAreaInputs inputs)
{
    m_inputs = std::move(inputs);
    if (m_inputs.largePrint != m_builtLarge) {
        m_builtLarge = m_inputs.largePrint;
        OrderLineTable *table = makeTable(m_builtLarge);
        // replaceWidget puts the new table in the old one's place with its stretch of 1 and hands
        // back the old layout item, which the caller must delete. The old widget is not deleted
        // with it, hence the separate delete below.
        delete m_layout->replaceWidget(m_table, table);
        delete m_table;
        m_table = table;
    }
    styleButtons();
    m_group->setVisible(bool(m_inputs.onGroupIntake));
    // Comes after the possible swap, because a freshly built table has no rows yet.
    m_table->setLines(m_inputs.lines);
    OrderTotalsInputs totals;
    totals.lines = m_inputs.lines;
    totals.card = m_inputs.card;
    totals.onSubmit = m_inputs.onSubmit;
    totals.submitting = m_inputs.submitting;
    totals.submitBlocked = m_inputs.submitBlocked;
    totals.largePrint = m_inputs.largePrint;
    totals.discountVoid = m_inputs.discountVoid;
    m_totals->setInputs(std::move(totals));
}
