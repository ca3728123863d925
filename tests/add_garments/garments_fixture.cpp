/*
 * Drives an add-garments page with synthesized clicks and keys and keeps what it returns. open()
 * waits for the two catalogue providers, starts run() and finds the new page among the window's
 * children; run() stays suspended until that page closes and then fills m_outcome. The click
 * helpers work on the page that open() stored, so open() comes first. A QVERIFY or QTRY check that
 * fails inside a helper returns from that helper only, and the calling test goes on.
 */
#include "garments_fixture.h"

#include "add_garments/garment_line_list.h"
#include "core/kv_store.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

Json memberCard()
{
    return {{"id", "c1"}, {"number", "A0001"}, {"name", "金卡"}, {"type", "标准卡"}, {"discount", 0.8},
            {"funds", 500}, {"client", {{"name", "王女士"}, {"phone", "13800000000"}}}};
}

Json countCardMap()
{
    return {{"id", "c2"}, {"number", "B0002"}, {"name", "次卡"}, {"type", "计次卡"}, {"discount", 1},
            {"free_times", 10}, {"cost_per_free_time", 15},
            {"sys_card", {{"allowed_styles", {"上衣::T恤"}}}}};
}

GarmentsRig::GarmentsRig(ShopFlags flags)
{
    // The shop is set before the two providers are read below; open() later polls the same two
    // states until they hold data.
    Shop s;
    s.id = QStringLiteral("s1");
    s.name = QStringLiteral("一号店");
    s.forbidBelowGuide = flags.forbidBelowGuide;
    s.allowFixedPrice = flags.allowFixedPrice;
    shop.set(s);
    providers->pickerProductsProvider().state();
    providers->catalogProvider().state();
}

GarmentsRig::~GarmentsRig()
{
    // Runs before the inherited window, providers and shop are destroyed, so the page goes while
    // they still exist. The QPointer is null when the page is already gone, and deleting null does
    // nothing.
    delete page.data();
}

// The card and the lines come by value because the coroutine outlives the call in open() that
// starts it.
QCoro::Task<> GarmentsRig::run(Json card, CartLines lines, bool largePrint)
{
    AddGarmentsEnv env;
    env.catalogue = providers.get();
    env.dynamicSort = &dynamicSort;
    env.shop = &shop;
    // photoResults is read when the page asks, so a test can set a new answer before each photo
    // click.
    env.takePhotos = [this](QWidget *, bool) -> QCoro::Task<std::optional<Json>> { co_return photoResults; };
    auto opened = AddGarmentsPage::open(window.get(), env, std::move(card), std::move(lines), largePrint);
    // Setting the outer optional marks the page as closed; the inner one stays empty when it
    // closed without handing back a cart.
    m_outcome = co_await opened;
}

AddGarmentsPage *GarmentsRig::open(Json card, CartLines lines, bool largePrint)
{
    // The pricer reads the products and the catalogue as they are: wait until both are in.
    if (!QTest::qWaitFor([this] {
            return providers->pickerProductsProvider().state().hasData() && providers->catalogProvider().state().hasData();
        }, 5000))
        qWarning("catalogue not loaded");
    // Cleared before run(), so that pageClosed() speaks of the new visit. The QCoro task starts at
    // once and goes on running after its handle is dropped.
    m_outcome.reset();
    run(std::move(card), std::move(lines), largePrint);
    page = nullptr;
    // A page closed on an earlier visit may still be a child of the window, hence the isClosed()
    // test. The result is null when no open page is found.
    for (AddGarmentsPage *p : window->findChildren<AddGarmentsPage *>())
        if (!p->isClosed())
            page = p;
    return page;
}

GarmentPickerDialog *GarmentsRig::waitForPicker()
{
    // After 5 seconds this returns what was found so far: null, or a dialog that is still loading.
    picker = nullptr;
    (void)QTest::qWaitFor([this] {
        for (GarmentPickerDialog *p : window->findChildren<GarmentPickerDialog *>())
            if (!p->isClosed() && p->isVisible())
                picker = p;
        return picker && !picker->isLoading();
    }, 5000);
    return picker;
}

void GarmentsRig::addGarment(const QString &search, const QString &product, const QString &color,
                             const QStringList &details)
{
    // Counted before the picker opens; the wait for one more row at the end shows that the
    // confirmed garment reached the list.
    const int before = page->lineList()->rowCount();
    click(page->lineList()->addButton());
    GarmentPickerDialog *dialog = waitForPicker();
    QVERIFY(dialog);
    if (!search.isEmpty())
        QTest::keyClicks(dialog->searchField()->lineEdit(), search);
    clickProduct(product);
    clickOption("color", color);
    for (const QString &detail : details)
        clickOption("detail", detail);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(page->lineList()->rowCount(), before + 1);
}

void GarmentsRig::clickRow(int position)
{
    QListView *view = page->lineList()->view();
    const QRect row = page->lineList()->rowRect(position);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 30, row.top() + 20));
}

void GarmentsRig::clickEdit(int position)
{
    const QRect rect = page->lineList()->editButtonRect(position);
    QTest::mouseClick(page->lineList()->view()->viewport(), Qt::LeftButton, {}, rect.center());
}

void GarmentsRig::clickDelete(int position)
{
    const QRect rect = page->lineList()->deleteButtonRect(position);
    QTest::mouseClick(page->lineList()->view()->viewport(), Qt::LeftButton, {}, rect.center());
}

void GarmentsRig::click(QAbstractButton *button)
{
    QVERIFY(button);
    // A click on a disabled button would be swallowed silently and the test would fail later, far
    // from the cause.
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
}

void GarmentsRig::typeAndEnter(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // Deleting the selection by key means that an empty text still clears the field before Enter
    // commits it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

void GarmentsRig::answerConfirm(bool confirm)
{
    QTRY_VERIFY(overlay->topDialog());
    auto *button = overlay->topDialog()->findChild<QPushButton *>(confirm ? QStringLiteral("garmentsConfirmOk")
                                                                          : QStringLiteral("garmentsConfirmCancel"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits until the dialog is gone, so that the caller's next check does not meet it still open.
    QTRY_VERIFY(!overlay->topDialog());
}

QString GarmentsRig::confirmText() const
{
    QWidget *dialog = overlay->topDialog();
    auto *text = dialog ? dialog->findChild<QLabel *>(QStringLiteral("garmentsConfirmText")) : nullptr;
    return text ? text->text() : QString();
}

void GarmentsRig::reopenStore()
{
    // The old store is dropped before the same documents folder is opened again, so later reads
    // come from what was stored there.
    KVStore::resetForTesting();
    KVStore::installForTesting(BoxKVStore::open(home->documents()));
}
