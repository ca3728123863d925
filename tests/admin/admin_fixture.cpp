/*
 * Builds a small working application around one page and takes it down again. The constructor puts
 * the stores into a temporary home, starts the fake server, and connects client, catalogue
 * providers and window through env, which the pages receive. The helpers then drive a page by
 * looking its widgets up by object name, and read back toasts, dialogs and recorded requests. A
 * check that fails inside a helper ends that helper but not the calling test, so the test should
 * verify the effect it wanted.
 */
#include "admin_fixture.h"
#include "testkit/screenshots.h"

#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using fake::FakeResponse;

// The tree is uneven on purpose: 衬衫 hangs below a colour node instead of directly below 上衣, and 裤装
// has an empty type. The card preset test relies on both, as it expects 裤装 in its category tree
// and 衬衫 left out.
Json adminCatalog()
{
    auto node = [](qint64 id, const char *name, const char *type, qint64 od, Json parent) {
        return Json{{"id", id}, {"type", type}, {"name", name}, {"parent_id", parent}, {"od", od}};
    };
    Json tops = node(1, "上衣", "分类", 5, nullptr);
    Json colour = node(11, "上衣颜色", "颜色", 1, 1);
    colour["children"] = {node(111, "衬衫", "分类", 0, 11)};
    tops["children"] = {node(12, "T恤", "分类", 1, 1), colour};
    Json trousers = node(2, "裤装", "", 9, nullptr);
    trousers["children"] = {node(21, "西裤", "分类", 0, 2)};
    return {{"categories", {tops, trousers}}, {"colors", Json::array()}, {"details", Json::array()},
            {"parts", Json::array()}, {"effects", Json::array()}};
}

// Clerk ids start at 10, so clerk i has id 10 + i and cannot clash with the manager's id 1. The
// phone numbers keep their eleven digits while i has one digit.
Json staffList(int users)
{
    Json list = Json::array({{{"id", 1}, {"name", "店长甲"}, {"phone", "13800000000"}, {"role", "admin"}, {"status", "正常"}}});
    for (int i = 0; i < users; ++i)
        list.push_back({{"id", 10 + i}, {"name", "店员" + std::to_string(i)}, {"phone", "1390000000" + std::to_string(i)},
                        {"role", "user"}, {"status", i == 0 ? "禁用" : "正常"}});
    return list;
}

// The order matters: the stores are replaced before anything can read settings, and the server
// listens before its base address goes to the client.
AdminFixture::AdminFixture() : home(std::make_unique<TempHome>())
{
    KVStore::installForTesting(BoxKVStore::open(home->documents()));
    PreferencesStore::resetShared();
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    server.listen();
    server.on("GET", QStringLiteral("/catalog"), FakeResponse::data(adminCatalog()));
    Shop s;
    s.id = QStringLiteral("s1");
    s.name = QStringLiteral("测试门店");
    shop.set(s);
    // The shop id is read through a callback, so a later clearShop also reaches this client.
    client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
    providers = std::make_unique<CatalogProviders>([this] { return client.get(); }, &shop, &versions);
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    overlay = Overlay::install(window.get());
    window->show();
    // env holds raw pointers and a callback into this fixture, so no page may outlive it.
    env.client = [this] { return client.get(); };
    env.shop = &shop;
    env.versions = &versions;
    env.catalogue = providers.get();
}

AdminFixture::~AdminFixture()
{
    // The window goes first, because its pages use the client and the providers; the providers go
    // next, as they fetch the client through their callback.
    window.reset();
    providers.reset();
    client.reset();
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
}

void AdminFixture::clearShop() { shop.set(std::nullopt); }

QList<QPushButton *> AdminFixture::buttons(QWidget *root, const QString &name)
{
    QList<QPushButton *> out;
    // Freshly laid out widgets are shown a moment later; those taken out of a rebuilt view have
    // no parent and are not found at all.
    for (QPushButton *b : root->findChildren<QPushButton *>(name))
        out << b;
    return out;
}

// Gives null when there are fewer buttons than index asks for, which click uses as its sign to
// keep waiting.
QPushButton *AdminFixture::button(QWidget *root, const QString &name, int index)
{
    const auto list = buttons(root, name);
    return index < list.size() ? list[index] : nullptr;
}

void AdminFixture::click(QWidget *root, const QString &name, int index)
{
    // Found again on every try: a view that rebuilds meanwhile replaces its buttons.
    QTRY_VERIFY2(button(root, name, index) && button(root, name, index)->isVisible(),
                 qPrintable(QStringLiteral("no button ") + name));
    QPushButton *b = button(root, name, index);
    QVERIFY2(b->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
    QTest::mouseClick(b, Qt::LeftButton);
}

void AdminFixture::type(QWidget *root, const QString &name, const QString &text)
{
    auto *field = root->findChild<PosTextField *>(name);
    if (!field)
        QFAIL(qPrintable(QStringLiteral("no field ") + name));
    if (field->lineEdit()) {
        // The old content is removed first, so the text replaces it instead of being appended. An
        // empty text just clears the field.
        field->lineEdit()->selectAll();
        field->lineEdit()->del();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(field->lineEdit(), text);
        else
            field->lineEdit()->insert(text); // what an input method commits
    } else {
        field->setText(text);
    }
}

QString AdminFixture::toast() const { return overlay->currentToastText(); }

QWidget *AdminFixture::topDialog() const { return overlay->topDialog(); }

QStringList AdminFixture::labels(QWidget *root)
{
    QStringList out;
    if (!root)
        return out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisible())
            out << l->text();
    return out;
}

void AdminFixture::screenshot(QWidget *widget, const QString &name)
{
    saveScreenshot(widget, name + QStringLiteral(".png"));
}

Json AdminFixture::lastBody(const QByteArray &method, const QString &route) const
{
    // Searched from the newest request backwards, since a route may have been called with other
    // methods after the wanted one.
    const auto requests = server.requestsTo(route);
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->method == method)
            return it->json();
    return nullptr;
}

QString AdminFixture::confirmText() const
{
    QWidget *dialog = topDialog();
    auto *text = dialog ? dialog->findChild<QLabel *>(QStringLiteral("confirmText")) : nullptr;
    return text ? text->text() : QString();
}

void AdminFixture::confirm()
{
    // Waits for the button as well as the dialog, so another kind of dialog on top is not taken
    // for the confirmation.
    QTRY_VERIFY(topDialog() && topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")));
    QTest::mouseClick(topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")), Qt::LeftButton);
}
