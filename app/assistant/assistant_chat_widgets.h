#pragma once
// The chat area of the 助手 tab: one message as a bubble (or, for an order draft, as a card), the
// reply chips under the newest assistant message, the typing row, the welcome view of an empty
// chat with its four examples, and the confirmation bar. The elements only show what they are
// given and report taps; the page decides what a tap does.

#include "assistant/assistant_controller.h"
#include "assistant/assistant_look.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QGridLayout;

class ChoiceChip : public HoverTile {
    Q_OBJECT
public:
    ChoiceChip(const AssistantChoice &choice, double scale, QWidget *parent = nullptr);
    const AssistantChoice &choice() const { return m_choice; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AssistantChoice m_choice;
    double m_scale;
};

class DraftLineRow : public QWidget {
    Q_OBJECT
public:
    DraftLineRow(const DraftLineView &line, double scale, QWidget *parent = nullptr);
};

class DraftConfirmCard : public QFrame {
    Q_OBJECT
public:
    DraftConfirmCard(const AssistantMessage &message, double scale, QWidget *parent = nullptr);
};

// One chat row: a bubble at the speaker's side, its chips under it when allowed; a draft card for
// a sheet message.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    // `maxBubbleWidth`: 52 % of the window's width.
    ChatBubble(const AssistantMessage &message, bool showChoices, double scale, int maxBubbleWidth,
               QWidget *parent = nullptr);
    const AssistantMessage &message() const { return m_message; }
    QWidget *bubble() const { return m_bubble; }

signals:
    void choiceTapped(const AssistantChoice &choice);

private:
    AssistantMessage m_message;
    QWidget *m_bubble = nullptr;
};

class TypingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TypingIndicator(double scale, QWidget *parent = nullptr);
    // The opacity of dot i at animation value t, 0.35 .. 1.0.
    static double dotOpacity(double t, int i);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_scale;
    QVariantAnimation m_animation;
};

struct AssistantExample {
    QString title;
    QString subtitle;
    assistant_look::Icon icon;
};
const std::vector<AssistantExample> &assistantExamples();

class ExampleChip : public HoverTile {
    Q_OBJECT
public:
    ExampleChip(const AssistantExample &example, int tileWidth, double scale, QWidget *parent = nullptr);
    const AssistantExample &example() const { return m_example; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AssistantExample m_example;
    double m_scale;
};

// How many example tiles go in a row and how wide each is, for an available width.
struct ExampleGrid {
    int columns;
    int tileWidth;
};
ExampleGrid exampleGrid(int availableWidth, double scale);

class AssistantWelcomeTips : public QScrollArea {
    Q_OBJECT
public:
    explicit AssistantWelcomeTips(double scale, QWidget *parent = nullptr);
    ExampleGrid grid() const { return m_grid; }

signals:
    void exampleTapped(const QString &title);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    double m_scale;
    QWidget *m_content = nullptr;
    QGridLayout *m_tiles = nullptr;
    std::vector<ExampleChip *> m_chips;
    ExampleGrid m_grid{0, 0};
};

class ConfirmBar : public QPushButton {
    Q_OBJECT
public:
    ConfirmBar(const QString &label, double scale, QWidget *parent = nullptr);
};
