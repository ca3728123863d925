/*
 * Fetches a brand's ranking and shows it as a list that is thrown away and rebuilt on each render.
 * The constructor starts the first load, and choosing a level stores the choice and loads again. A
 * load sets m_loading, draws the progress ring, waits for the answer, stores it and draws once
 * more before emitting loaded. render takes what it shows from m_loading, m_entries and m_myRank,
 * so these must be set before it is called.
 */
#include "game/leaderboard_page.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The first of two keys that is present and not null.
const Json &either(const Json &entry, const char *first, const char *second)
{
    // The second key is looked up only when the first yields nothing. The result is a reference,
    // so the entry has to outlive its use.
    const Json *a = fieldAt(entry, first);
    return a ? *a : valueAt(entry, second);
}

} // namespace

QString formatDuration(std::optional<qint64> seconds)
{
    if (!seconds)
        return QStringLiteral("-");
    // Minutes are the largest unit, so 3725 seconds gives 62 and 5, not an hour.
    const qint64 m = *seconds / 60;
    const qint64 s = *seconds % 60;
    if (m == 0)
        return QStringLiteral("%1秒").arg(s);
    return QStringLiteral("%1分%2秒").arg(m).arg(s);
}

QString formatPlayTime(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("-");
    const QString text = jsonTextForm(value);
    QString iso = text.trimmed();
    // An ISO date fills indexes 0 to 9, so a space at index 10 is the separator before the time.
    // The size test keeps at(10) in range for a bare date.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(iso, Qt::ISODate);
    // Returns the text before trimming and the T replacement, so an unreadable value appears
    // unaltered.
    if (!parsed.isValid())
        return text;
    // The fields as written: a zone designator is read as UTC and not moved to local time.
    const QDate d = parsed.date();
    // Month and day stay unpadded while hour and minute get two digits: "2024-03-07 09:05:00"
    // becomes "3/7 09:05".
    const QTime t = parsed.time();
    return QStringLiteral("%1/%2 %3:%4").arg(d.month()).arg(d.day()).arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// The api is held by reference and must outlive the page, since every load calls it.
LeaderboardPage::LeaderboardPage(GameApi &api, QString brandCode, QString userId, QWidget *parent)
    : QWidget(parent), m_api(api), m_brandCode(std::move(brandCode)), m_userId(std::move(userId))
{
    setObjectName(QStringLiteral("leaderboardPage"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // id selector below keeps the white from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#leaderboardPage{background:white;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    auto *bar = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("←"), this);
    back->setObjectName(QStringLiteral("leaderboardBack"));
    back->setFlat(true);
    back->setFixedWidth(40);
    bar->addWidget(back);
    bar->addWidget(plainLabel(QStringLiteral("连连看排行榜"), this, QStringLiteral("font-size:18px;font-weight:700;")), 1);
    layout->addLayout(bar);
    auto *choiceRow = new QHBoxLayout;
    choiceRow->addWidget(plainLabel(QStringLiteral("选择关卡："), this, QStringLiteral("font-weight:700;")));
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("leaderboardLevel"));
    // The item data carries the level number, with 0 standing for all levels because real levels
    // start at 1.
    m_choice->addItem(QStringLiteral("全通关"), 0);
    for (int n = 1; n <= 7; ++n)
        m_choice->addItem(QStringLiteral("第%1关").arg(n), n);
    choiceRow->addWidget(m_choice);
    choiceRow->addStretch(1);
    layout->addLayout(choiceRow);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color:@tealGreyL904;"_qss);
    layout->addWidget(divider);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("leaderboardContent"));
    // Passing m_content as parent installs the layout on it, which is where render finds it again.
    new QVBoxLayout(m_content);
    scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    connect(back, &QPushButton::clicked, this, &LeaderboardPage::backRequested);
    // activated fires only for the user's own choice, and also when the current item is picked
    // again, which then works as a reload.
    connect(m_choice, &QComboBox::activated, this, [this](int index) {
        const int level = m_choice->itemData(index).toInt();
        spawnGuarded(selectLevel(level == 0 ? std::nullopt : std::optional<int>(level)));
    });
    render();
    spawnGuarded(load());
}

QCoro::Task<> LeaderboardPage::selectLevel(std::optional<int> level)
{
    // Stored before loading, because load takes the level from this member.
    m_selectedLevel = level;
    co_await load();
}

QCoro::Task<> LeaderboardPage::load()
{
    // The page can be deleted while the request runs. After the wait, no member may be touched
    // until this pointer has been tested.
    QPointer<LeaderboardPage> self(this);
    m_loading = true;
    render();
    try {
        auto fetch = m_api.fetchLeaderboard(m_brandCode, m_selectedLevel, m_userId);
        const Json data = co_await fetch;
        if (!self)
            co_return;
        // Parsed into a local first, so an answer that throws leaves the entries and rank already
        // held as they were.
        LeaderboardAnswer answer = LeaderboardAnswer::fromJson(data);
        m_entries = answer.entries;
        m_myRank = answer.myRank;
    } catch (const std::exception &error) {
        // A failed request may also resume after the page is gone, so this path needs the same
        // test.
        if (!self)
            co_return;
        qDebug().noquote() << "[Game] leaderboard:" << error.what();
        // A page that is not on screen stays quiet and only logs the failure.
        if (isVisible())
            Overlay::toast(this, QStringLiteral("加载排行榜失败"), 4000);
    }
    // Success and failure both end here, so the progress ring is replaced either way.
    m_loading = false;
    render();
    emit loaded();
}

void LeaderboardPage::render()
{
    // The cast relies on the constructor having given m_content a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_content->layout());
    clearLayout(layout);
    if (m_loading) {
        layout->addStretch(1);
        layout->addWidget(new ProgressRing(32, QColor(pal::pink600), m_content), 0, Qt::AlignCenter);
        layout->addStretch(1);
        return;
    }
    if (m_entries.isEmpty()) {
        layout->addStretch(1);
        QLabel *empty = plainLabel(QStringLiteral("暂无排行数据"), m_content, "color:@tealGreyL57;"_qss);
        empty->setObjectName(QStringLiteral("leaderboardEmpty"));
        layout->addWidget(empty, 0, Qt::AlignCenter);
        layout->addStretch(1);
        return;
    }
    layout->setSpacing(0);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Json &entry = m_entries[i];
        auto *row = new QFrame(m_content);
        row->setObjectName(QStringLiteral("leaderboardRow"));
        const Json &uid = valueAt(entry, "user_id");
        // Only a text id can match, so a numeric user_id leaves the row untinted.
        const bool own = uid.is_string() && QString::fromStdString(uid.get<std::string>()) == m_userId;
        row->setProperty("own", own);
        row->setStyleSheet(QStringLiteral("QFrame#leaderboardRow{background:%1;border-radius:8px;}")
                               .arg(own ? QString(pal::tealGreyL927_1) : QStringLiteral("transparent")));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(12, 8, 12, 8);
        auto *first = new QHBoxLayout;
        // The rank is the position in the answer, not a field of the entry, so the order of
        // m_entries must be kept.
        const int rank = static_cast<int>(i + 1);
        QLabel *rankLabel = plainLabel(QString::number(rank), row,
                                       QStringLiteral("font-weight:700;color:%1;").arg(rank <= 3 ? QString(pal::pink600)
                                                                                                : QString(pal::tealGreyL15)));
        rankLabel->setFixedWidth(36);
        first->addWidget(rankLabel);
        QLabel *nameLabel = plainLabel(textAt(entry, "user_name", QStringLiteral("未知")), row);
        nameLabel->setObjectName(QStringLiteral("entryName"));
        nameLabel->setMinimumWidth(40);
        // Ignored drops the label's own width wish: a long name is squeezed, down to 40 pixels,
        // instead of pushing duration and aids out of the row.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        first->addWidget(nameLabel, 1);
        const Json &duration = either(entry, "duration_seconds", "total_duration");
        // A duration that is missing or not a number shows "-", and a fraction is cut to whole
        // seconds, so 59.8 counts as 59.
        QLabel *durationLabel =
            plainLabel(formatDuration(duration.is_number() ? std::optional<qint64>(duration.get<qint64>()) : std::nullopt), row,
                       QStringLiteral("font-weight:700;"));
        durationLabel->setObjectName(QStringLiteral("entryDuration"));
        first->addWidget(durationLabel);
        const Json &aids = either(entry, "aid_charges_consumed", "total_aid");
        QLabel *aidLabel = plainLabel(QStringLiteral("道具×") + (aids.is_null() ? QStringLiteral("0") : jsonTextForm(aids)), row,
                                      "color:@tealGreyL57;font-size:12px;"_qss);
        aidLabel->setObjectName(QStringLiteral("entryAids"));
        first->addWidget(aidLabel);
        QLabel *finished = plainLabel(formatPlayTime(either(entry, "completed_at", "finished_at")), row,
                                      "color:@tealGreyL63;font-size:11px;"_qss);
        first->addWidget(finished);
        column->addLayout(first);
        const Json &plays = valueAt(entry, "play_count");
        // Read as double so that whole and fractional numbers both pass. A missing count or one of
        // zero leaves out the second line.
        if (plays.is_number() && plays.get<double>() > 0) {
            QLabel *second = plainLabel(QStringLiteral("玩过 %1 次 · 最后游玩 %2").arg(jsonTextForm(plays), formatPlayTime(valueAt(entry, "updated_at"))), row,
                                        "color:@tealGreyL57;font-size:12px;"_qss);
            second->setObjectName(QStringLiteral("entryPlays"));
            // The same 36 pixels as the rank label, which brings this line in under the name.
            second->setContentsMargins(36, 0, 0, 0);
            column->addWidget(second);
        }
        layout->addWidget(row);
        // Dividers stand between rows only, so three rows get two.
        if (i + 1 < m_entries.size()) {
            auto *divider = new QFrame(m_content);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet("color:@greyL941_1;"_qss);
            layout->addWidget(divider);
        }
    }
    // Ranks up to 10 are expected among the rows above, so the line starts at rank 11.
    if (m_myRank && *m_myRank > 10) {
        QLabel *rank = plainLabel(QStringLiteral("你排在第 %1 名").arg(*m_myRank), m_content, "color:@tealGreyL57;padding:10px;"_qss);
        rank->setObjectName(QStringLiteral("myRank"));
        rank->setAlignment(Qt::AlignCenter);
        layout->addWidget(rank);
    }
    // Takes up the spare height so that a short list stays at the top.
    layout->addStretch(1);
}
