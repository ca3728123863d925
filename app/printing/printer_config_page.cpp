/*
 * Builds the printer settings page as tabs of rows, where a row shows what PrintService holds and
 * passes user input to one of its setters. The widgets are not the source of truth: a row
 * registers a Refresh closure that rereads the settings, and its tab runs these closures when the
 * service signals a change. Closures set widgets under a QSignalBlocker, so showing a value is not
 * taken for input. A tab's first refresh has to come after its rows are registered. The service is
 * held by reference in closures and must outlive the page.
 */
#include "printing/printer_config_page.h"

#include "printing/pole_display_test_page.h"
#include "printing/pole_test_device.h"
#include "printing/print_service.h"

#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Starts a setter without waiting for it; a failed write is logged, not shown.
void start(QCoro::Task<> task)
{
    // A QCoro task cannot be copied, so ownership moves on to the spawner. The caller carries on
    // at once, which is why toasts shown right after start() announce the request and not its
    // outcome.
    spawnGuarded(std::move(task));
}

QLabel *help(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet("color:@blueGreyL57;font-size:12px;"_qss);
    return l;
}

// A choice chip; the selected one is filled with white bold text, so that the choice reads at a glance.
QPushButton *chipButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton{background:white;color:@slate700;border:1px solid @blueGreyL841;border-radius:14px;"
                     "padding:5px 14px;}QPushButton:checked{background:@twBlue500;color:white;"
                     "border-color:@twBlue500;font-weight:bold;}"_qss);
    // The size hint is taken in the regular weight; the bold text of the selected chip needs more.
    QFont bold = b->font();
    bold.setBold(true);
    // Text width in bold, plus the 14 px padding on both sides, the 1 px border on both sides, and
    // 6 px to spare. A fixed minimum also keeps the neighbours from shifting when the selection
    // changes.
    b->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(text) + 2 * 14 + 2 + 6);
    return b;
}

// The fixed width lines up the controls of different rows, since each row has a layout of its own.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFixedWidth(110);
    return l;
}

// A refreshable piece of a tab.
using Refresh = std::function<void()>;

// A drop-down of the installed printers with "未连接 / 不使用" first.
QWidget *printerDropdown(PrintService &service, QWidget *parent, const QString &label, const QString &key,
                         std::optional<QString> PrinterSettings::*field, const QString &toastText,
                         std::function<QCoro::Task<>(std::optional<QString>)> setter, QList<Refresh> &refreshers)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(rowLabel(label, row));
    auto *box = new QComboBox(row);
    box->setObjectName(key);
    box->setPlaceholderText(QStringLiteral("请选择打印机"));
    h->addWidget(box, 1);
    // Rebuilds the whole list, because the printers as well as the saved choice may have changed.
    // With printers A and B and B saved, the entries are none, A, B and index 2 is chosen.
    refreshers << [&service, box, field] {
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(QStringLiteral("未连接 / 不使用"));
        // Index 0 is the "none" entry and doubles as "not found yet". A saved printer that is
        // absent from the list therefore shows as not connected, while the saved name itself stays
        // untouched.
        int chosen = 0;
        const std::optional<QString> saved = service.settings().*field;
        for (const Printer &p : service.printers().printers) {
            box->addItem(p.name, p.name);
            // Testing chosen against 0 makes the first match win if two printers carry the same
            // name.
            if (saved && p.name == *saved && chosen == 0)
                chosen = box->count() - 1;
        }
        box->setCurrentIndex(chosen);
    };
    // activated fires for a user's pick only, and also when the entry already shown is picked
    // again, so the handler has to compare with the saved value itself.
    QObject::connect(box, &QComboBox::activated, row, [&service, box, field, setter, toastText, row](int index) {
        // Entry 0 carries no item data and has to become nullopt; reading its data would yield an
        // empty name instead of "no printer".
        const std::optional<QString> picked =
            index <= 0 ? std::nullopt : std::optional<QString>(box->itemData(index).toString());
        // If the saved printer is missing from the list, picking "none" still differs from the
        // saved name and so clears it.
        if (picked == service.settings().*field)
            return;
        // The setter gets the optional as it is, so nullopt reaches the service as a request to
        // use no printer.
        start(setter(picked));
        // Once the drop-down has closed.
        QTimer::singleShot(100, row, [row, toastText] { Overlay::toast(row, toastText); });
    });
    return row;
}

// Describes one numeric setting for valueRow. It is filled by position, so the order of the fields
// matters to the callers. step, min and max are in the stored unit, which for a percent row is the
// factor (0.05 is 5%). max must be above min and divisions above zero, as both are divided by. The
// callers choose divisions as (max - min) / step, so that a slider position equals one button
// press.
struct ValueRowSpec {
    QString label;
    QString key;
    double PrinterSettings::*field;
    bool percent;
    QString minusTip;
    QString plusTip;
    double step;
    double min;
    double max;
    int divisions;
    QString helpText;
    std::function<QCoro::Task<>(double)> setter;
};

// Rounds to the nearest percent instead of truncating: 1.15 * 100 comes out slightly below 115 in
// floating point and would otherwise read 114%. Millimetres keep one decimal, enough for steps of
// 0.5.
QString valueText(const ValueRowSpec &spec, double v)
{
    return spec.percent ? QString::number(std::lround(v * 100)) + QStringLiteral("%")
                        : QString::number(v, 'f', 1) + QStringLiteral(" mm");
}

// Label, value, two buttons, slider and help text for one number. The buttons and the slider are
// independent ways to call the same setter; neither updates the label or the other, which is left
// to the refresher. Child object names derive from spec.key, such as receipt_font_scale_slider, so
// the key must be unique in the page.
QWidget *valueRow(PrintService &service, QWidget *parent, ValueRowSpec spec, QList<Refresh> &refreshers)
{
    auto *box = new QWidget(parent);
    box->setObjectName(spec.key);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto *h = new QHBoxLayout;
    h->addWidget(rowLabel(spec.label, box));
    auto *value = new QLabel(box);
    value->setObjectName(spec.key + QStringLiteral("_value"));
    auto *minus = new QPushButton(QStringLiteral("－"), box);
    minus->setObjectName(spec.key + QStringLiteral("_minus"));
    minus->setToolTip(spec.minusTip);
    auto *plus = new QPushButton(QStringLiteral("＋"), box);
    plus->setObjectName(spec.key + QStringLiteral("_plus"));
    plus->setToolTip(spec.plusTip);
    h->addWidget(value, 1);
    h->addWidget(minus);
    h->addWidget(plus);
    v->addLayout(h);
    auto *slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(spec.key + QStringLiteral("_slider"));
    slider->setRange(0, spec.divisions);
    v->addWidget(slider);
    v->addWidget(help(spec.helpText, box));
    // The closures copy spec because they run long after this function has returned.
    auto clampV = [spec](double x) { return std::clamp(x, spec.min, spec.max); };
    auto toSlider = [spec](double x) {
        // Maps a value to its nearest slider position. A scale of 1.0 in 0.85..1.6 with 15
        // divisions gives 0.15 / 0.75 * 15 = 3. A stored value outside the range puts the handle
        // at the end.
        return int(std::lround((std::clamp(x, spec.min, spec.max) - spec.min) / (spec.max - spec.min) * spec.divisions));
    };
    refreshers << [&service, spec, value, slider, toSlider] {
        const double current = service.settings().*(spec.field);
        // The label shows the stored value as it is, even where the slider can only show the
        // nearest position or an end.
        value->setText(valueText(spec, current));
        // Without the blocker, setValue would trigger the slider handler below and write the
        // position's rounded value back, altering a stored value that lies between two positions.
        const QSignalBlocker block(slider);
        slider->setValue(toSlider(current));
    };
    QObject::connect(minus, &QPushButton::clicked, box, [&service, spec, clampV] {
        // Starts from the stored value, not from the label or the slider, so a value between two
        // positions moves by exactly one step. At the lower end the result is clamped: 0.2 mm
        // minus 0.5 gives 0.
        start(spec.setter(clampV(service.settings().*(spec.field) - spec.step)));
    });
    QObject::connect(plus, &QPushButton::clicked, box, [&service, spec, clampV] {
        start(spec.setter(clampV(service.settings().*(spec.field) + spec.step)));
    });
    // The inverse of toSlider. With tracking on, as QSlider has it by default, this runs for each
    // position passed while dragging, and each one starts a write.
    QObject::connect(slider, &QSlider::valueChanged, box, [spec, clampV](int pos) {
        const double x = spec.min + (spec.max - spec.min) * pos / spec.divisions;
        // Rounding to two decimals strips floating-point residue before saving, so position 3 of
        // the 0.85..1.6 scale is stored as 1.0. A step finer than 0.01 would be lost here.
        start(spec.setter(clampV(std::round(x * 100) / 100)));
    });
    return box;
}

// value serves three purposes: it is compared with the current setting, handed to the choose
// callback, and appended to the chip's object name. It should be of the type that the row's
// current() returns, or the comparison may not match.
struct Chip {
    QString text;
    QVariant value;
};

// One row of chips of which the one matching the current value is selected.
QWidget *choiceRow(QWidget *parent, const QString &label, const QString &key, const QList<Chip> &chips,
                   std::function<QVariant()> current, std::function<void(const QVariant &)> choose,
                   const QString &helpText, QList<Refresh> &refreshers)
{
    // The chips are separate checkable buttons without an exclusive group; that only one is
    // selected comes from the refresher.
    auto *box = new QWidget(parent);
    box->setObjectName(key);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto *h = new QHBoxLayout;
    h->addWidget(rowLabel(label, box));
    QList<QPushButton *> buttons;
    for (const Chip &chip : chips) {
        auto *b = chipButton(chip.text, box);
        // Gives names such as receipt_engine:legacy.
        b->setObjectName(key + QLatin1Char(':') + chip.value.toString());
        buttons << b;
        h->addWidget(b);
        const QVariant value = chip.value;
        // A checkable button has already flipped when clicked arrives. For a new choice the
        // clicked chip is thus on at once, and the former one goes off when the refresher next
        // runs.
        QObject::connect(b, &QPushButton::clicked, box, [b, value, current, choose] {
            // Clicking the selected chip has just switched it off. It is switched back on and
            // nothing is saved, since a choice can be changed but not removed.
            if (current() == value) {
                const QSignalBlocker block(b);
                b->setChecked(true);
                return;
            }
            choose(value);
        });
    }
    h->addStretch();
    v->addLayout(h);
    v->addWidget(help(helpText, box));
    // buttons and chips run in parallel, so index i means the same choice in both. A current value
    // that no chip offers, such as 7 feed lines, leaves the whole row unselected.
    refreshers << [buttons, chips, current] {
        const QVariant now = current();
        for (int i = 0; i < buttons.size(); ++i) {
            const QSignalBlocker block(buttons[i]);
            buttons[i]->setChecked(chips[i].value == now);
        }
    };
    return box;
}

// The body of one printer tab: spinner, error text or the controls, by the printer list.
class PrinterTab : public QScrollArea {
public:
    // Builds the skeleton only. The rows are added afterwards by the tab functions, and until then
    // refresh() has no closures to run. The widgets hang in the Qt parent tree, which deletes them
    // with the tab.
    PrinterTab(PrintService &service, QWidget *parent) : QScrollArea(parent), m_service(service)
    {
        setWidgetResizable(true);
        auto *content = new QWidget(this);
        m_column = new QVBoxLayout(content);
        m_spinner = new ProgressRing(32, QColor(pal::twBlue500), content);
        m_spinner->setObjectName(QStringLiteral("printers_loading"));
        m_error = new QLabel(content);
        m_error->setObjectName(QStringLiteral("printers_error"));
        m_error->setWordWrap(true);
        m_controls = new QWidget(content);
        m_controlsColumn = new QVBoxLayout(m_controls);
        m_controlsColumn->setContentsMargins(0, 0, 0, 0);
        m_controlsColumn->setSpacing(14);
        m_column->addWidget(m_spinner, 0, Qt::AlignHCenter);
        m_column->addWidget(m_error);
        m_column->addWidget(m_controls);
        m_tail = new QVBoxLayout;
        m_column->addLayout(m_tail);
        m_column->addStretch();
        setWidget(content);
        // With the tab as context object, the connections end when it is destroyed, so a later
        // signal cannot reach it.
        QObject::connect(&service, &PrintService::settingsChanged, this, [this] { refresh(); });
        QObject::connect(&service, &PrintService::printersChanged, this, [this] { refresh(); });
    }
    // The parent for rows passed to add(); hiding this one widget hides them together.
    QWidget *controls() const { return m_controls; }
    void add(QWidget *w) { m_controlsColumn->addWidget(w); }
    // Places a widget below the controls and outside them, so it stays visible while the list is
    // loading or has failed. The reload button depends on this: it is the way out of the error
    // state.
    void addTail(QWidget *w) { m_tail->addWidget(w); }
    // Filled by the row builders through a reference. The closures hold raw pointers to child
    // widgets, so they are valid only as long as the tab's content.
    QList<Refresh> refreshers;

    // Shows one of three states: no result yet gives the spinner, a result with an error gives the
    // text, a result without one gives the controls. The closures run in each state, so the hidden
    // controls are already up to date when they appear.
    void refresh()
    {
        const PrintersState &state = m_service.printers();
        const bool hasList = state.hasResult && !state.error;
        m_spinner->setVisible(!state.hasResult);
        m_error->setVisible(state.hasResult && state.error);
        if (state.hasResult && state.error)
            m_error->setText(QStringLiteral("获取打印机列表失败: ") + errorText(state.error));
        m_controls->setVisible(hasList);
        for (const Refresh &r : refreshers)
            r();
    }

private:
    PrintService &m_service;
    QVBoxLayout *m_column;
    QVBoxLayout *m_controlsColumn;
    QVBoxLayout *m_tail;
    ProgressRing *m_spinner;
    QLabel *m_error;
    QWidget *m_controls;
};

// Rows appear in the order of the add() calls. The reference r is used only while the rows are
// being built; what the closures keep is the service and the widgets.
QWidget *receiptTab(PrintService &s, QWidget *parent)
{
    auto *tab = new PrinterTab(s, parent);
    QWidget *c = tab->controls();
    auto &r = tab->refreshers;
    tab->add(printerDropdown(s, c, QStringLiteral("小票打印机"), QStringLiteral("receipt_printer_name"),
                             &PrinterSettings::receiptPrinterName, QStringLiteral("小票打印机已更新"),
                             [&s](std::optional<QString> n) { return s.setReceiptPrinterName(n); }, r));
    tab->add(choiceRow(
        c, QStringLiteral("小票排版"), QStringLiteral("receipt_engine"),
        {{QStringLiteral("传统"), QStringLiteral("legacy")}, {QStringLiteral("自适应"), QStringLiteral("adaptive")}},
        [&s] {
            // Anything but "adaptive" is shown as legacy, so one of the two chips is selected
            // whatever is stored.
            return QVariant(s.settings().receiptEngine == QLatin1String("adaptive") ? QStringLiteral("adaptive")
                                                                                   : QStringLiteral("legacy"));
        },
        [&s, c](const QVariant &v) {
            start(s.setReceiptEngine(v.toString()));
            Overlay::toast(c, v.toString() == QLatin1String("adaptive") ? QStringLiteral("已切为自适应排版，请先试打一张确认效果")
                                                               : QStringLiteral("已切回传统排版"));
        },
        QStringLiteral("传统：沿用原有固定版式，只适配 80mm；自适应：按所选纸张规格自动调整边距、字号与换行，58mm "
                       "请用此项。两者影响小票与充值/开卡/提现凭证，不影响水洗标和不干胶。"),
        r));
    tab->add(choiceRow(
        c, QStringLiteral("小票模板"), QStringLiteral("receipt_template"),
        {{QStringLiteral("旧模板"), QStringLiteral("v1")}, {QStringLiteral("新模板"), QStringLiteral("v2")}},
        [&s] { return QVariant(s.settings().receiptTemplate); },
        [&s, c](const QVariant &v) {
            start(s.setReceiptTemplate(v.toString()));
            Overlay::toast(c, v.toString() == QLatin1String("v2") ? QStringLiteral("已切换为新模板") : QStringLiteral("已切换为旧模板"));
        },
        QStringLiteral("切换后立即生效，下次打印时使用所选模板。"), r));
    tab->add(choiceRow(
        c, QStringLiteral("小票纸张规格"), QStringLiteral("receipt_paper_width_mm"),
        {{QStringLiteral("58 mm"), 58}, {QStringLiteral("80 mm"), 80}},
        [&s] { return QVariant(int(std::lround(s.settings().receiptPaperWidthMm))); },
        [&s, c](const QVariant &v) {
            // Read before the setter starts, so the hint reflects the layout in force when the
            // user clicked. It is only a hint: 58 mm is requested either way, and the engine stays
            // as it was.
            const bool legacy = s.settings().receiptEngine != QLatin1String("adaptive");
            start(s.setReceiptPaperWidthMm(v.toInt()));
            if (v.toInt() == 58 && legacy)
                Overlay::toast(c, QStringLiteral("传统排版未适配 58mm，可能吞字或越界，建议将小票排版切为自适应"));
        },
        QStringLiteral("58mm 与 80mm 使用不同宽度打印小票，选 58mm 时需配合「自适应」排版。"), r));
    // The labels reckon about 4.2 mm a line, so 4 lines make 17 mm and 8 lines make 34 mm. The
    // chip marked as default matches the 6 in PrinterSettings and in clampFeedLines.
    tab->add(choiceRow(
        c, QStringLiteral("切纸前走纸"), QStringLiteral("receipt_feed_lines"),
        {{QStringLiteral("4 行 ≈17mm"), 4},
         {QStringLiteral("5 行 ≈21mm"), 5},
         {QStringLiteral("6 行 ≈25mm（默认）"), 6},
         {QStringLiteral("8 行 ≈34mm"), 8}},
        [&s] { return QVariant(s.settings().receiptFeedLines); },
        [&s, c](const QVariant &v) {
            start(s.setReceiptFeedLines(v.toInt()));
            Overlay::toast(c, QStringLiteral("已设为 ") + QString::number(v.toInt()) + QStringLiteral(" 行，请试打一张确认没切到内容"));
        },
        QStringLiteral("仅「小票直发（ESC/POS）」生效：每张小票打完、切纸前先走这么多行。走纸量必须大于打印机「打印头到"
                       "切刀」的距离，否则会切掉最后几行；超出的部分就是每张尾部浪费的空白。切到内容就调大一档，空白太"
                       "多就调小一档。"),
        r));
    // "原价显示": two chips that may both be on.
    {
        // Built by hand because choiceRow allows a single selection, whereas here the two flags
        // are stored separately and both may be on or off.
        auto *box = new QWidget(c);
        box->setObjectName(QStringLiteral("original_price_display"));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        auto *h = new QHBoxLayout;
        h->addWidget(rowLabel(QStringLiteral("原价显示"), box));
        auto *system = chipButton(QStringLiteral("系统价"), box);
        system->setObjectName(QStringLiteral("system_price_print_enabled"));
        auto *adjusted = chipButton(QStringLiteral("调整价"), box);
        adjusted->setObjectName(QStringLiteral("adjusted_price_print_enabled"));
        for (QPushButton *b : {system, adjusted})
            h->addWidget(b);
        h->addStretch();
        v->addLayout(h);
        v->addWidget(help(QStringLiteral("可多选。两个都勾且金额相同时，只显示系统价；都不勾＝小票不打印原价。功能开关里开启"
                                         "「只显示原价」后以该开关为准（明细只打原价、不打实收）。"),
                          box));
        // clicked passes the state after the click, which is the value to save. Unlike toggled, it
        // does not fire when the refresher sets the chip.
        QObject::connect(system, &QPushButton::clicked, box, [&s, box](bool on) {
            start(s.setSystemPricePrintEnabled(on));
            Overlay::toast(box, on ? QStringLiteral("原价显示系统价") : QStringLiteral("原价不再显示系统价"));
        });
        QObject::connect(adjusted, &QPushButton::clicked, box, [&s, box](bool on) {
            start(s.setAdjustedPricePrintEnabled(on));
            Overlay::toast(box, on ? QStringLiteral("原价显示调整价") : QStringLiteral("原价不再显示调整价"));
        });
        r << [&s, system, adjusted] {
            const QSignalBlocker b1(system), b2(adjusted);
            system->setChecked(s.settings().systemPricePrintEnabled);
            adjusted->setChecked(s.settings().adjustedPricePrintEnabled);
        };
        tab->add(box);
    }
    const QString mmMinus = QStringLiteral("减少0.5mm"), mmPlus = QStringLiteral("增加0.5mm");
    // 0 to 10 mm over 20 divisions makes 0.5 mm a position, the same as the buttons; the range
    // equals that of clampOffsetMm.
    tab->add(valueRow(s, c,
                      {QStringLiteral("小票左偏移"), QStringLiteral("receipt_left_offset_mm"),
                       &PrinterSettings::receiptLeftOffsetMm, false, mmMinus, mmPlus, 0.5, 0, 10, 20,
                       QStringLiteral("在基础左边距上再叠加该偏移量。打印左边吞字时逐步调大。"),
                       [&s](double v) { return s.setReceiptLeftOffsetMm(v); }},
                      r));
    tab->add(valueRow(s, c,
                      {QStringLiteral("小票右偏移"), QStringLiteral("receipt_right_offset_mm"),
                       &PrinterSettings::receiptRightOffsetMm, false, mmMinus, mmPlus, 0.5, 0, 10, 20,
                       QStringLiteral("在基础右边距上再叠加该偏移量。打印右侧被切（横线、金额末位缺角）时逐步调大，一般 "
                                      "1–1.5mm 即可。"),
                       [&s](double v) { return s.setReceiptRightOffsetMm(v); }},
                      r));
    // (1.6 - 0.85) / 15 = 0.05, so one slider position is 5%, as the button tips say.
    tab->add(valueRow(s, c,
                      {QStringLiteral("小票字体大小"), QStringLiteral("receipt_font_scale"),
                       &PrinterSettings::receiptFontScale, true, QStringLiteral("缩小5%"), QStringLiteral("放大5%"), 0.05,
                       0.85, 1.6, 15, QStringLiteral("会同步放大小票关键文字，建议 100%~130%。"),
                       [&s](double v) { return s.setReceiptFontScale(v); }},
                      r));
    auto *refresh = new QPushButton(QStringLiteral("⟳ 刷新列表"), tab);
    refresh->setObjectName(QStringLiteral("refresh_printers"));
    QObject::connect(refresh, &QPushButton::clicked, tab, [&s, tab] {
        // The old listing is invalidated before a new one is requested. The tab itself changes
        // nothing here; it waits for printersChanged, which reaches the other printer tabs too, as
        // they share the service.
        s.invalidatePrinters();
        s.readPrinters();
        QTimer::singleShot(50, tab, [tab] { Overlay::toast(tab, QStringLiteral("正在刷新打印机列表...")); });
    });
    tab->addTail(refresh);
    // The first fill. It is needed even if no signal ever follows, and a listing that has already
    // arrived shows up here.
    tab->refresh();
    return tab;
}

// Same structure as the receipt tab, but without a reload button of its own; a reload started
// there updates this tab through the shared service.
QWidget *washTagTab(PrintService &s, QWidget *parent)
{
    auto *tab = new PrinterTab(s, parent);
    QWidget *c = tab->controls();
    auto &r = tab->refreshers;
    tab->add(printerDropdown(s, c, QStringLiteral("水洗标打印机"), QStringLiteral("wash_tag_printer_name"),
                             &PrinterSettings::washTagPrinterName, QStringLiteral("水洗标打印机已更新"),
                             [&s](std::optional<QString> n) { return s.setWashTagPrinterName(n); }, r));
    tab->add(choiceRow(
        c, QStringLiteral("水洗标纸张规格"), QStringLiteral("wash_tag_paper_width_mm"),
        {{QStringLiteral("80 mm"), 80}, {QStringLiteral("110 mm"), 110}},
        [&s] { return QVariant(int(std::lround(s.settings().washTagPaperWidthMm))); },
        [&s](const QVariant &v) { start(s.setWashTagPaperWidthMm(v.toInt())); },
        QStringLiteral("80 与 110 使用不同模板进行打印。"), r));
    // 12 mm over 24 divisions again gives 0.5 mm a position.
    tab->add(valueRow(s, c,
                      {QStringLiteral("水洗标左偏补偿"), QStringLiteral("wash_tag_left_offset_mm"),
                       &PrinterSettings::washTagLeftOffsetMm, false, QStringLiteral("减少0.5mm"),
                       QStringLiteral("增加0.5mm"), 0.5, 0, 12, 24,
                       QStringLiteral("仅对水洗标打印机生效，不影响小票打印机。"),
                       [&s](double v) { return s.setWashTagLeftOffsetMm(v); }},
                      r));
    // (1.8 - 0.85) / 19 = 0.05, so the larger maximum needs 19 divisions to keep the 5% step.
    tab->add(valueRow(s, c,
                      {QStringLiteral("水洗标字体大小"), QStringLiteral("wash_tag_font_scale"),
                       &PrinterSettings::washTagFontScale, true, QStringLiteral("缩小5%"), QStringLiteral("放大5%"), 0.05,
                       0.85, 1.8, 19, QStringLiteral("80/110 模板都可在这里微调字号。"),
                       [&s](double v) { return s.setWashTagFontScale(v); }},
                      r));
    tab->refresh();
    return tab;
}

QWidget *stickerTab(PrintService &s, QWidget *parent)
{
    auto *tab = new PrinterTab(s, parent);
    QWidget *c = tab->controls();
    auto &r = tab->refreshers;
    tab->add(printerDropdown(s, c, QStringLiteral("不干胶打印机"), QStringLiteral("sticker_printer_name"),
                             &PrinterSettings::stickerPrinterName, QStringLiteral("不干胶打印机已更新"),
                             [&s](std::optional<QString> n) { return s.setStickerPrinterName(n); }, r));
    // The chip text carries the unit but the value does not: "70x50 mm" is shown and "70x50" is
    // saved. The values are the three that normalizeStickerSize leaves unchanged.
    QList<Chip> sizes;
    for (const char *size : {"70x50", "60x50", "50x40"})
        sizes.append({QString::fromLatin1(size) + QStringLiteral(" mm"), QString::fromLatin1(size)});
    tab->add(choiceRow(
        c, QStringLiteral("不干胶规格"), QStringLiteral("sticker_paper_size"), sizes,
        [&s] { return QVariant(s.settings().stickerPaperSize); },
        [&s](const QVariant &v) { start(s.setStickerPaperSize(v.toString())); },
        QStringLiteral("三种规格使用同一模板，字号自动适配。"), r));
    tab->refresh();
    return tab;
}

// One on/off setting. key is both the object name of the checkbox and the name given to setFlag,
// so renaming it changes which flag is written; field is where the state is read back and must
// belong to the same flag.
struct SwitchSpec {
    const char *label;
    const char *key; // empty: the garment-code switch
    bool PrinterSettings::*field;
    const char *onToast;
    const char *offToast;
};

// Uses a plain scroll area and not PrinterTab, because the switches do not depend on the printer
// list and should be usable while it loads or after it fails.
QWidget *switchesTab(PrintService &s, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    auto *grid = new QGridLayout(content);
    grid->setSpacing(12);
    const SwitchSpec specs[] = {
        {"被动打印", "passive_print_enabled", &PrinterSettings::passivePrintEnabled,
         "已开启被动打印：仅订单页按钮可打印小票", "已关闭被动打印"},
        {"收衣打印", "intake_print_enabled", &PrinterSettings::intakePrintEnabled, "开启收衣小票打印", "关闭收衣小票打印"},
        {"取衣打印", "pickup_print_enabled", &PrinterSettings::pickupPrintEnabled, "开启取衣确认单打印", "关闭取衣确认单打印"},
        {"充值打印", "recharge_print_enabled", &PrinterSettings::rechargePrintEnabled, "开启充值凭证打印", "关闭充值凭证打印"},
        {"提现打印", "withdraw_print_enabled", &PrinterSettings::withdrawPrintEnabled, "开启提现确认单打印", "关闭提现确认单打印"},
        {"取消订单", "cancel_print_enabled", &PrinterSettings::cancelPrintEnabled, "开启取消订单小票打印",
         "关闭取消订单小票打印"},
        {"存根联", "receipt_store_copy_enabled", &PrinterSettings::receiptStoreCopyEnabled, "开启存根联打印",
         "关闭存根联打印，仅打印客户联"},
        {"取衣时间", "est_clean_at_print_enabled", &PrinterSettings::estCleanAtPrintEnabled, "小票打印取衣时间",
         "关闭打印取衣时间"},
        {"标签脱敏", "label_mask_enabled", &PrinterSettings::labelMaskEnabled,
         "已开启标签脱敏：水洗标/不干胶隐藏客户姓名与手机号", "已关闭标签脱敏：水洗标/不干胶显示完整客户信息"},
        {"衣物条码(门店)", "", &PrinterSettings::garmentBarcodeEnabled,
         "已开启衣物条码（本店全部收银机）：标签按件打衣物码，取衣/上架/订单显示衣物码",
         "已关闭衣物条码（本店全部收银机）：标签恢复订单号条码，界面不再显示衣物码"},
        {"小票直发", "receipt_raw_enabled", &PrinterSettings::receiptRawEnabled,
         "已开启小票直发（ESC/POS）：绕开打印驱动，热敏机更稳", "已关闭小票直发：改走打印驱动（个别机型打乱码时用这个）"},
        {"只显示原价", "original_price_only_enabled", &PrinterSettings::originalPriceOnlyEnabled,
         "已开启：小票明细只打印原价，不打印实收；改过价的行原价后会带 *", "已关闭：小票明细恢复打印实收价"},
    };
    QList<Refresh> refreshers;
    int i = 0;
    for (const SwitchSpec &spec : specs) {
        auto *tile = new QWidget(content);
        tile->setFixedWidth(170);
        tile->setStyleSheet("background:@greyL967;border-radius:8px;"_qss);
        auto *v = new QVBoxLayout(tile);
        v->addWidget(new QLabel(QString::fromUtf8(spec.label), tile));
        auto *sw = new QCheckBox(tile);
        const QString key = *spec.key ? QString::fromLatin1(spec.key) : QStringLiteral("garment_code");
        sw->setObjectName(key);
        v->addWidget(sw);
        // Four tiles a row: the sixth switch has i = 5 and lands in row 1, column 1.
        grid->addWidget(tile, i / 4, i % 4);
        ++i;
        // Texts and field are copied out because spec refers to the local table, which is gone
        // when the handlers run.
        const QString onToast = QString::fromUtf8(spec.onToast), offToast = QString::fromUtf8(spec.offToast);
        auto field = spec.field;
        refreshers << [&s, sw, field] {
            // toggled also fires for setChecked, so without the blocker a refresh that changes the
            // box would save the flag again and show its toast.
            const QSignalBlocker b(sw);
            sw->setChecked(s.settings().*field);
        };
        if (*spec.key) {
            QObject::connect(sw, &QCheckBox::toggled, tile, [&s, key, onToast, offToast, tile](bool on) {
                start(s.setFlag(key, on));
                Overlay::toast(tile, on ? onToast : offToast);
            });
        } else {
            // A setting of the whole shop: it changes only once the server has accepted.
            QObject::connect(sw, &QCheckBox::toggled, tile, [&s, sw, onToast, offToast, tile, field](bool on) {
                {
                    const QSignalBlocker b(sw);
                    // The click has already flipped the box, so it is set back to the stored state
                    // while the request runs. It moves only when settingsChanged brings the
                    // accepted value; after a refusal it is already right.
                    sw->setChecked(s.settings().*field);
                }
                // The page may be closed while the request is pending. The QPointer then turns
                // null and the messages are skipped, but the request itself goes on.
                QPointer<QWidget> guard(tile);
                // The lambda captures nothing and takes its data as parameters, because a
                // coroutine copies parameters into its frame while captures would die with the
                // temporary lambda at its first suspension. The service is passed as a bare
                // pointer and must live until the call has finished.
                spawnGuarded([](PrintService *service, bool value, QPointer<QWidget> g, QString okText)
                                 -> QCoro::Task<> {
                    try {
                        QCoro::Task<> call = service->setGarmentBarcodeEnabled(value);
                        // A refusal or network error thrown by the setter surfaces here and
                        // becomes a message instead of the success toast.
                        co_await call;
                        if (g)
                            Overlay::toast(g, okText);
                    } catch (const std::exception &e) {
                        if (g)
                            showFailure(Overlay::of(g), QStringLiteral("保存失败："), e);
                    }
                }(&s, on, guard, on ? onToast : offToast));
            });
        }
    }
    // rowCount() is one past the last used row, so an empty row below the tiles takes the spare
    // height; likewise the unused column 4 takes the spare width and the tiles stay packed at the
    // top left.
    grid->setRowStretch(grid->rowCount(), 1);
    grid->setColumnStretch(4, 1);
    scroll->setWidget(content);
    // Copies the finished list, so it has to come after the loop; a switch registered later would
    // not be refreshed.
    auto apply = [refreshers] {
        for (const Refresh &r : refreshers)
            r();
    };
    QObject::connect(&s, &PrintService::settingsChanged, scroll, apply);
    apply();
    return scroll;
}

} // namespace

PrinterConfigPage::PrinterConfigPage(PrintService &service, Options options, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("打印机配置"), this);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
    column->addWidget(title);
    m_tabs = new QTabWidget(this);
    column->addWidget(m_tabs, 1);
    // One listing serves the three printer tabs.
    service.readPrinters();
    m_tabs->addTab(receiptTab(service, m_tabs), QStringLiteral("小票打印"));
    m_tabs->addTab(washTagTab(service, m_tabs), QStringLiteral("水洗标打印"));
    m_tabs->addTab(stickerTab(service, m_tabs), QStringLiteral("不干胶打印"));
    // A device passed in is only borrowed and has to outlive the test page, which keeps working
    // with it.
    PoleTestDevice &pole = options.poleDevice ? *options.poleDevice : PoleTestDevice::serial();
    m_tabs->addTab(new PoleDisplayTestPage(pole, m_tabs), QStringLiteral("LED显示"));
    m_tabs->addTab(switchesTab(service, m_tabs), QStringLiteral("功能开关"));
    // An empty function means that the tab is left out, so the positions of later tabs vary and
    // should not be hard-coded. The widget returned is handed to the tab widget, which becomes its
    // parent.
    if (options.cameraTab)
        m_tabs->addTab(options.cameraTab(), QStringLiteral("摄像头"));
    if (options.conveyorTab)
        m_tabs->addTab(options.conveyorTab(), QStringLiteral("输送线"));
    m_tabs->setCurrentIndex(0);
}
