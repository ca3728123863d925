#pragma once
// What the till makes of the server's own words and of an answer it would not take: a server's
// message as it is shown or logged, cut to a sane length, and the text of an answer aborted at
// the ceiling of server/reply_wait.h.

#include <QString>

// A text of the server's as the till shows or logs it (its messages): at most kServerTextLimit
// characters, a longer one cut there with "…".
inline constexpr int kServerTextLimit = 200;
QString serverText(const QString &text);

// The inner type of the TransportError of an answer aborted at the ceiling, and its text.
inline constexpr const char *kAnswerTooLargeType = "AnswerTooLarge";
inline constexpr const char *kAnswerTooLargeText = "服务器返回的数据过大（超过 32 MB），已停止接收";
