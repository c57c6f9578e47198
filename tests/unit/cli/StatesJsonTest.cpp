#include "cli/StatesJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "core/WindowState.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"
#include "system/TerminalText.h"

namespace {

// What the listing printed when it built the whole document: the reference the streamed
// text must match byte for byte.
QByteArray documentJson(const WindowStateViews& states) {
  auto text = [](const QString& s) { return s.isNull() ? QJsonValue() : QJsonValue(s); };
  auto rect = [](const Rect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; };
  QJsonObject root;
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    QJsonArray list;
    if (it.value()) {
      for (const auto& state : *it.value()) {
        if (!state) continue;
        QJsonObject o;
        o.insert("windowStateName", text(state->windowStateName()));
        o.insert("isDefault", state->isDefault());
        o.insert("isGlobal", state->isGlobal());
        o.insert("centerWindow", state->centerWindow());
        o.insert("prefersDisplay", state->prefersDisplay());
        o.insert("appBundleId", text(state->appBundleId()));
        o.insert("appName", text(state->appName()));
        o.insert("windowScale",
                 QJsonArray{state->windowScale().width, state->windowScale().height});
        o.insert("originalWindowRect", rect(state->originalWindowRect()));
        o.insert("originalQuartzDisplayBounds", rect(state->originalQuartzDisplayBounds()));
        if (const auto& event = state->keyEvent()) {
          QJsonObject k;
          k.insert("keyCode", static_cast<qint64>(event->keyCode()));
          k.insert("modifierFlags", static_cast<qint64>(event->modifierFlags()));
          k.insert("tag", static_cast<qint64>(event->tag()));
          k.insert("shortcut", ShortcutText::wordText(event->keyCode(), event->modifierFlags()));
          o.insert("keyEvent", k);
        } else {
          o.insert("keyEvent", QJsonValue());
        }
        list.append(o);
      }
    }
    root.insert(it.key(), list);
  }
  return TerminalText::visibleJson(
             QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)))
      .toUtf8();
}

// Compared as text, so that a failure shows the lines that differ.
void expectSameText(const QByteArray& streamed, const QByteArray& document) {
  EXPECT_EQ(streamed.toStdString(), document.toStdString());
}

QByteArray streamedJson(const WindowStateViews& states, int* pieces = nullptr) {
  QByteArray out;
  EXPECT_TRUE(StatesJson::write(states, [&](const char* data, std::size_t size) {
    out.append(data, static_cast<qsizetype>(size));
    if (pieces) ++*pieces;
    return true;
  }));
  return out;
}

std::shared_ptr<WindowState> state(const QString& name, const QString& bundle, const QString& app) {
  auto s = WindowState::windowStateIsDefault(false, bundle.isNull());
  s->setWindowStateName(name);
  s->setAppBundleId(bundle);
  s->setAppName(app);
  return s;
}

WindowStateListView listOf(std::initializer_list<std::shared_ptr<WindowState>> states) {
  return std::make_shared<const WindowStateList>(states);
}

const QString kUnpairedHigh = QString(QChar(0xD83D));
const QString kUnpairedLow = QString(QChar(0xDE00));

// Text that the writer escapes, that the terminal escapes add to, that UTF-8 takes in
// two, three and four bytes, and that it cannot hold (unpaired surrogates); null and
// empty text; list keys whose order is not their order in the store's map.
TEST(StatesJson, WritesTheDocumentTheListingAlwaysPrinted) {
  const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString controls = QStringLiteral("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f") + QChar(0x85) +
                           QChar(0x9F) + QChar(0xA0) + QChar(0x2028) + QChar(0x2029) +
                           QChar(0x061C) + QChar(0x200E) + QChar(0x202E) + QChar(0x2066) +
                           QChar(0x2069) + QChar(0x206A);
  WindowStateViews views;
  views.insert(QStringLiteral("defaults"), listOf({state("Full", QString(), QString())}));
  views.insert(QStringLiteral("globals"), listOf({}));
  views.insert(QStringLiteral("org.example.\x1b[2J"),
               listOf({state("Controls", "org.example.\x1b[2J", controls), nullptr,
                       state("", "org.example.\x1b[2J", "")}));
  // Three keys whose code units and code points sort differently, and an empty one.
  views.insert(QStringLiteral("z") + QChar(0xFFFF), listOf({state("ffff", "z", "z")}));
  views.insert(QStringLiteral("z") + smile, listOf({state(smile + " smile", "z", smile)}));
  views.insert(QString::fromUtf8("\xC3\xA9t\xC3\xA9"), listOf({state("ete", "e", "e")}));
  views.insert(QStringLiteral(""), listOf({state("empty key", "x", "x")}));
  views.insert(QStringLiteral("surrogates"),
               listOf({state("s", kUnpairedHigh + "a" + kUnpairedLow,
                             QStringLiteral("end") + kUnpairedHigh)}));
  views.insert(QStringLiteral("none"), nullptr);
  expectSameText(streamedJson(views), documentJson(views));
}

// Numbers as the document gave them: whole numbers on either side of 2^53 (those below it
// were stored as integers), fractions, signed zero, large and tiny magnitudes, values that are not
// finite (null); key events with numbers past 2^63 and negative tags, a key that has no name (its
// text is the modifiers alone, or nothing).
TEST(StatesJson, WritesNumbersAndKeyEventsAsTheDocumentDid) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rect rects[] = {
      {0, -0.0, 1920, 1080},
      {0.1, 1e-7, 123456789.125, 1e15},
      {100000, 1e16, 1e20, 1e21},
      {9e15, -9e15, 9.1e15, -9.1e15},
      {std::ldexp(1.0, 60), -std::ldexp(1.0, 63), 5e-324, 1.7976931348623157e308},
      {nan, inf, -inf, -2.5},
  };
  WindowStateList list;
  for (const Rect& r : rects) {
    auto s = state("r", "a", "a");
    s->setOriginalWindowRect(r);
    s->setOriginalQuartzDisplayBounds(Rect(r.y(), r.x(), r.height(), r.width()));
    s->setWindowScale(Size{r.width(), r.x()});
    s->setCenterWindow(true);
    s->setPrefersDisplay(true);
    list.push_back(s);
  }
  const struct {
    std::uint64_t keyCode, flags;
    std::int64_t tag;
  } events[] = {
      {18, 0x80000, 0},   {123, 0x1e0000, -7}, {200, 0, 3},
      {200, 0x40000, 1},  {0, 0, 0},           {~std::uint64_t{0}, ~std::uint64_t{0}, INT64_MIN},
      {65, 0x800000, 99}, {49, 0x100000, 2},
  };
  for (const auto& e : events) {
    auto s = state("k", "a", "a");
    s->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(e.keyCode, e.flags));
    s->keyEvent()->setTag(e.tag);
    list.push_back(s);
  }
  WindowStateViews views;
  views.insert(QStringLiteral("a"), std::make_shared<const WindowStateList>(list));
  expectSameText(streamedJson(views), documentJson(views));
}

// A large listing reaches the sink in pieces, the same text as one document; a sink that
// refuses a piece stops the writing, and the write says so.
TEST(StatesJson, ALargeListingGoesInPiecesAndStopsAtARefusal) {
  WindowStateList list;
  for (int i = 0; i < 2000; ++i) {
    auto s = state(QStringLiteral("State %1").arg(i), "org.example.App", "App");
    s->setOriginalWindowRect(Rect(i, i * 2, 300 + i, 200));
    if (i % 3 == 0) s->setKeyEvent(CarbonKeyEvent::carbonEventWithKeyCode(i % 128, 0x80000));
    list.push_back(s);
  }
  WindowStateViews views;
  views.insert(QStringLiteral("org.example.App"), std::make_shared<const WindowStateList>(list));
  int pieces = 0;
  const QByteArray text = streamedJson(views, &pieces);
  expectSameText(text, documentJson(views));
  EXPECT_GT(pieces, 10);

  int offered = 0;
  EXPECT_FALSE(StatesJson::write(views, [&](const char*, std::size_t) { return ++offered < 2; }));
  EXPECT_EQ(offered, 2);
}

}  // namespace
