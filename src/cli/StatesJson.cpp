#include "cli/StatesJson.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <cmath>
#include <utility>
#include <vector>

#include "core/WindowState.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"

namespace {

// The sink gets pieces of about this size.
constexpr qsizetype kPiece = 64 * 1024;

// 2^53: every whole number up to it is a double exactly.
constexpr double kExactIntegers = 9007199254740992.0;

// The indentation of each level, as the document writer makes it.
constexpr const char* kIndent[] = {"", "    ", "        ", "            ", "                "};

// Characters that JSON allows raw and a terminal acts on.
bool isTerminalControl(char16_t c) {
  return (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

char hexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10); }

}  // namespace

struct StatesJson::Writer {
  const Sink& sink;
  QByteArray out;
  bool ok = true;
  // Shortcut words by key code and modifiers: the same few come back in every list.
  QHash<std::pair<std::uint64_t, std::uint64_t>, QByteArray> shortcuts;

  void put(char c) { out.append(c); }
  void put(const char* s) { out.append(s); }
  void put(const QByteArray& s) { out.append(s); }

  // Hands a full piece on; the text stops at the first refusal.
  void pass(bool last) {
    if (!ok || (!last && out.size() < kPiece)) return;
    if (!out.isEmpty()) ok = sink(out.constData(), static_cast<std::size_t>(out.size()));
    out.clear();
  }

  // A text as a JSON string, quoted and escaped, in UTF-8.
  QByteArray quoted(const QString& s) {
    QByteArray q;
    q.reserve(s.size() + 2);
    q.append('"');
    const auto* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const end = p + s.size();
    auto hex = [&](char16_t u) {
      const char digits[] = {'\\',
                             'u',
                             hexDigit(u >> 12 & 0xF),
                             hexDigit(u >> 8 & 0xF),
                             hexDigit(u >> 4 & 0xF),
                             hexDigit(u & 0xF)};
      q.append(digits, sizeof digits);
    };
    while (p < end) {
      const char16_t u = *p++;
      if (u < 0x80) {
        if (u >= 0x20 && u != u'"' && u != u'\\' && u != 0x7F) {
          q.append(static_cast<char>(u));
          continue;
        }
        switch (u) {
          case u'"':
            q.append("\\\"");
            break;
          case u'\\':
            q.append("\\\\");
            break;
          case 0x8:
            q.append("\\b");
            break;
          case 0xC:
            q.append("\\f");
            break;
          case 0xA:
            q.append("\\n");
            break;
          case 0xD:
            q.append("\\r");
            break;
          case 0x9:
            q.append("\\t");
            break;
          default:
            hex(u);
        }
        continue;
      }
      if (isTerminalControl(u)) {
        hex(u);
      } else if (u < 0x800) {
        q.append(static_cast<char>(0xC0 | u >> 6));
        q.append(static_cast<char>(0x80 | (u & 0x3F)));
      } else if (!QChar::isSurrogate(u)) {
        q.append(static_cast<char>(0xE0 | u >> 12));
        q.append(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
        q.append(static_cast<char>(0x80 | (u & 0x3F)));
      } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
        const char32_t c = QChar::surrogateToUcs4(u, *p++);
        q.append(static_cast<char>(0xF0 | c >> 18));
        q.append(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        q.append(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        q.append(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        hex(u);  // an unpaired surrogate, which UTF-8 cannot hold
      }
    }
    q.append('"');
    return q;
  }

  // A text value; none (a null text) is null.
  void text(const QString& s) {
    if (s.isNull()) {
      put("null");
    } else {
      put(quoted(s));
    }
  }
  void boolean(bool v) { put(v ? "true" : "false"); }
  void integer(qint64 v) { put(QByteArray::number(v)); }
  // A whole number that a double holds exactly (up to 2^53) as an integer, as the document
  // stored it; any other in the shortest form that reads back the same.
  void number(double v) {
    if (std::isfinite(v) && std::abs(v) <= kExactIntegers && std::trunc(v) == v) {
      integer(static_cast<qint64>(v));
    } else if (std::isfinite(v)) {
      put(QByteArray::number(v, 'g', QLocale::FloatingPointShortest));
    } else {
      put("null");
    }
  }
  // `"key": ` at `level`.
  void key(int level, const char* name) {
    put(kIndent[level]);
    put('"');
    put(name);
    put("\": ");
  }
  // An array of numbers at `level`, its elements one level deeper.
  void numbers(int level, std::initializer_list<double> values) {
    put("[\n");
    bool first = true;
    for (const double v : values) {
      if (!first) put(",\n");
      first = false;
      put(kIndent[level + 1]);
      number(v);
    }
    put('\n');
    put(kIndent[level]);
    put(']');
  }

  const QByteArray& shortcut(const CarbonKeyEvent& event) {
    const std::pair key(event.keyCode(), event.modifierFlags());
    auto it = shortcuts.find(key);
    if (it == shortcuts.end()) {
      // Always a string: a text that is none reads as an empty one.
      it = shortcuts.insert(key,
                            quoted(ShortcutText::wordText(event.keyCode(), event.modifierFlags())));
    }
    return it.value();
  }

  // One state, an element of a list (level 2), its members at level 3, in key order.
  void state(const WindowState& s) {
    put(kIndent[2]);
    put("{\n");
    key(3, "appBundleId");
    text(s.appBundleId());
    put(",\n");
    key(3, "appName");
    text(s.appName());
    put(",\n");
    key(3, "centerWindow");
    boolean(s.centerWindow());
    put(",\n");
    key(3, "isDefault");
    boolean(s.isDefault());
    put(",\n");
    key(3, "isGlobal");
    boolean(s.isGlobal());
    put(",\n");
    key(3, "keyEvent");
    if (const auto& event = s.keyEvent()) {
      put("{\n");
      key(4, "keyCode");
      integer(static_cast<qint64>(event->keyCode()));
      put(",\n");
      key(4, "modifierFlags");
      integer(static_cast<qint64>(event->modifierFlags()));
      put(",\n");
      key(4, "shortcut");
      put(shortcut(*event));
      put(",\n");
      key(4, "tag");
      integer(static_cast<qint64>(event->tag()));
      put('\n');
      put(kIndent[3]);
      put('}');
    } else {
      put("null");
    }
    put(",\n");
    const Rect bounds = s.originalQuartzDisplayBounds();
    key(3, "originalQuartzDisplayBounds");
    numbers(3, {bounds.x(), bounds.y(), bounds.width(), bounds.height()});
    put(",\n");
    const Rect frame = s.originalWindowRect();
    key(3, "originalWindowRect");
    numbers(3, {frame.x(), frame.y(), frame.width(), frame.height()});
    put(",\n");
    key(3, "prefersDisplay");
    boolean(s.prefersDisplay());
    put(",\n");
    key(3, "windowScale");
    numbers(3, {s.windowScale().width, s.windowScale().height});
    put(",\n");
    key(3, "windowStateName");
    text(s.windowStateName());
    put('\n');
    put(kIndent[2]);
    put('}');
  }
};

bool StatesJson::write(const WindowStateViews& states, const Sink& sink) {
  Writer w{sink, {}, true, {}};
  w.out.reserve(kPiece + 16 * 1024);
  // The lists in the order a QJsonObject keeps its keys, which is the order the listing
  // has always had; an object of the keys alone costs little, whatever the lists hold.
  std::vector<WindowStateViews::const_iterator> lists;
  lists.reserve(static_cast<std::size_t>(states.size()));
  QJsonObject order;
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    order.insert(it.key(), static_cast<qint64>(lists.size()));
    lists.push_back(it);
  }
  w.put("{\n");
  bool firstList = true;
  for (auto o = order.constBegin(); o != order.constEnd() && w.ok; ++o) {
    const auto it = lists[static_cast<std::size_t>(o.value().toInteger())];
    if (!firstList) w.put(",\n");
    firstList = false;
    w.put(kIndent[1]);
    w.put(w.quoted(it.key()));
    w.put(": [\n");
    bool firstState = true;
    if (it.value()) {
      for (const auto& state : *it.value()) {
        if (!state) continue;
        if (!firstState) w.put(",\n");
        firstState = false;
        w.state(*state);
        w.pass(false);
      }
    }
    if (!firstState) w.put('\n');
    w.put(kIndent[1]);
    w.put(']');
  }
  if (!firstList) w.put('\n');
  w.put("}\n");
  w.pass(true);
  return w.ok;
}
